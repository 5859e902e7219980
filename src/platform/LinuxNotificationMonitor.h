#pragma once
// Watches the calls that send the desktop's notifications on the session
// bus as a bus monitor (a connection of its own that only listens), so that
// the desktop's notification server keeps its name and its work:
// org.freedesktop.Notifications.Notify, GLib's GNotification as
// org.gtk.Notifications.AddNotification (its application id names the
// application) and the portal's org.freedesktop.portal.Notification
// (the application found from the caller's process: its sandbox, the systemd
// unit it was started in, or the application id it owns on the bus). The
// portal hands each notification on to the desktop's server: that copy,
// seen within 10 s with the same texts, is not told again.
//
// Main thread only: handlers run on the main thread.
#include "platform/NotificationMonitor.h"

#include <memory>
#include <string>

namespace brim {

class LinuxNotificationMonitor final : public NotificationMonitor {
 public:
  LinuxNotificationMonitor();  // without a session bus, nothing is ever seen
  ~LinuxNotificationMonitor() override;

  Subscription observe(std::function<void(const DesktopNotification&)> handler) override;
  bool monitoring() const;
  // The application id in the name of a systemd unit that a desktop started
  // an application in ("app-gnome-org.gnome.Geary-1234.scope"); empty for
  // any other unit.
  static std::string appIdOfUnit(std::string unit);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace brim

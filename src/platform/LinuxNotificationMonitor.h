#pragma once
// Watches the Notify calls to org.freedesktop.Notifications on the session
// bus as a bus monitor (a connection of its own that only listens), so that
// the desktop's notification server keeps its name and its work.
//
// Main thread only: handlers run on the main thread.
#include "platform/NotificationMonitor.h"

#include <memory>

namespace brim {

class LinuxNotificationMonitor final : public NotificationMonitor {
 public:
  LinuxNotificationMonitor();  // without a session bus, nothing is ever seen
  ~LinuxNotificationMonitor() override;

  Subscription observe(std::function<void(const DesktopNotification&)> handler) override;
  bool monitoring() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace brim

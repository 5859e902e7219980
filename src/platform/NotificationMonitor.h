#pragma once
// The desktop's notifications as applications send them, seen from outside
// (the notification server itself is someone else).
//
// Main thread only: the handler runs on the main thread.
#include "base/Published.h"

#include <functional>
#include <string>

namespace brim {

struct DesktopNotification {
  std::string appName;       // as the application gives it
  std::string desktopEntry;  // the "desktop-entry" hint, empty when absent
  std::string summary;
  std::string body;
};

class NotificationMonitor {
 public:
  virtual ~NotificationMonitor() = default;
  virtual Subscription observe(std::function<void(const DesktopNotification&)> handler) = 0;
};

// Test double: the test sends notifications.
class FakeNotificationMonitor final : public NotificationMonitor {
 public:
  Subscription observe(std::function<void(const DesktopNotification&)> handler) override {
    return sent_.connect(std::move(handler));
  }
  void send(const DesktopNotification& n) { sent_.emit(n); }

 private:
  Signal<DesktopNotification> sent_;
};

}  // namespace brim

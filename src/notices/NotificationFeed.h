#pragma once
// New Messages and Mail notifications from the notification store. Main
// thread only.
#include "app/VeyNotif.h"
#include "base/Published.h"

#include <functional>

namespace brim {

class NotificationFeed : public ObservableObject {
 public:
  NotificationFeed() = default;
  std::function<void(const VeyNotif&)> onNotif;
  Published<bool> needsAccess{this, false};
  void start() { started_ = true; }
  bool started() const { return started_; }
  static const char* settingsURL() { return "settings://privacy"; }

 private:
  bool started_ = false;
};

}  // namespace brim

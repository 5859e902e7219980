/*
 * Each getter keeps its last answer in mutable fields and refreshes it by its own test: age or
 * motion count.
 */
#include "platform/CachedScreens.h"

namespace brim {

std::optional<ScreenInfo> CachedScreens::mainScreen() const {
  const Seconds now = MainQueue::main().now();
  // A clock that stepped back makes the copy stale too.
  if (!screenReadAt_ || now - *screenReadAt_ >= Seconds(kScreenAge) || now < *screenReadAt_) {
    main_ = real_.mainScreen();
    screenReadAt_ = now;
  }
  return main_;
}

Point CachedScreens::pointerLocation() const {
  const long motions = input_.motionCount();
  if (motionsSeen_ != motions) {
    pointer_ = real_.pointerLocation();
    motionsSeen_ = motions;
  }
  return pointer_;
}

}  // namespace brim

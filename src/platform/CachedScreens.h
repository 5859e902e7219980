#pragma once
// Screens that ask the real ones again only when the answer may have
// changed: the pointer once after each motion the desktop's input reported,
// the main screen at most every few seconds. Each ask of the real screens is a
// round trip to the display server; a figure whose eyes follow the pointer
// asks at every frame it draws, and the pointer mostly rests.
//
// Main thread only.
#include "base/MainQueue.h"
#include "platform/GlobalInput.h"
#include "platform/Screens.h"

namespace brim {

class CachedScreens final : public Screens {
 public:
  static constexpr double kScreenAge = 5.0;  // seconds a main screen read stays good

  // Both must outlive this object.
  CachedScreens(const Screens& real, const GlobalInput& input) : real_(real), input_(input) {}

  std::vector<ScreenInfo> screens() const override { return real_.screens(); }
  std::optional<ScreenInfo> mainScreen() const override;
  Point pointerLocation() const override;

 private:
  const Screens& real_;
  const GlobalInput& input_;
  mutable std::optional<long> motionsSeen_;
  mutable Point pointer_;
  mutable std::optional<Seconds> screenReadAt_;
  mutable std::optional<ScreenInfo> main_;
};

}  // namespace brim

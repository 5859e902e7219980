#pragma once
// Screens and the pointer through GDK on X11. Frames are converted to the
// global space with the origin at the bottom-left and y up.
#include "platform/Screens.h"

namespace brim {

class GdkScreens final : public Screens {
 public:
  std::vector<ScreenInfo> screens() const override;
  std::optional<ScreenInfo> mainScreen() const override;
  Point pointerLocation() const override;
};

}  // namespace brim

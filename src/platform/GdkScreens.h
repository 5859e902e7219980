#pragma once
// Screens and the pointer through GDK (X11 or Wayland). Frames are
// converted to the global space with the origin at the bottom-left and y up.
#include "platform/Screens.h"

namespace brim {

class GdkScreens final : public Screens {
 public:
  std::vector<ScreenInfo> screens() const override;
  std::optional<ScreenInfo> mainScreen() const override;
  Point pointerLocation() const override;

  // Where the pointer GDK reports at (x, y) is, in global points with y up.
  // GDK gives application pixels (device pixels / scale) from the top-left,
  // y down, and a device pixel covers the unit square below and right of
  // its coordinates: the pointer is at the centre of the pixel it is on.
  // Its upper edge would put the top row on the screen's top edge, which
  // rectangles hanging from the top (the hot zone) do not contain.
  static Point pointInPoints(double x, double y, double spaceHeight, int scale);
  // The height of the whole screen space in GDK's coordinates (y down): what
  // turns them into global ones. 0 without a display.
  static double spaceHeight();
};

}  // namespace brim

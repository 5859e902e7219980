#include "app/LaunchGeometry.h"

#include <algorithm>

namespace brim {

std::optional<ScreenInfo> LaunchGeometry::chooseScreen(const std::vector<ScreenInfo>& screens,
                                                       const std::optional<ScreenInfo>& main) {
  for (const auto& s : screens)
    if (s.safeAreaTop > 0) return s;
  if (main) return main;
  if (!screens.empty()) return screens.front();
  return std::nullopt;
}

LaunchGeometry LaunchGeometry::compute(const ScreenInfo& screen) {
  LaunchGeometry g;
  g.screen = screen;
  const Rect& f = screen.frame;
  g.screenW = f.width;
  if (screen.safeAreaTop > 0) {
    double left = screen.auxiliaryTopLeft ? screen.auxiliaryTopLeft->width : 0;
    double right = screen.auxiliaryTopRight ? screen.auxiliaryTopRight->width : 0;
    g.notch = Size{f.width - left - right, screen.safeAreaTop};
  }
  g.theaterSize = {std::min(0.84 * f.width, 1280.0), 0.76 * f.height};
  double pw = g.theaterSize.width + 40, ph = g.theaterSize.height + 20;
  g.panel = {f.midX() - pw / 2, f.maxY() - ph, pw, ph};
  return g;
}

}  // namespace brim

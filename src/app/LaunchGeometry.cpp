#include "app/LaunchGeometry.h"

#include <algorithm>
#include <cmath>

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
  // The panel hangs from the frame's top edge down to at most the bottom of
  // the work area, and is at least as tall as the tallest island page: on a
  // short screen (a high scale) the page would otherwise lose its bottom.
  const Rect& free = screen.workArea ? *screen.workArea : f;
  const double room = std::max(0.0, f.maxY() - std::max(free.minY(), f.minY()));
  const double roomW = std::min(free.width, f.width);
  g.theaterSize.width = std::min(g.theaterSize.width, std::max(0.0, roomW - 40));
  g.theaterSize.height = std::min(g.theaterSize.height, std::max(0.0, room - 20));
  double pw = g.theaterSize.width + 40;
  double ph = std::min(std::max(g.theaterSize.height, kTallestPage) + 20, room);
  // X places windows at whole pixels (points under GDK's scale): the panel's
  // left edge is a whole point, and its width keeps its middle the screen's,
  // where the pointer tick hangs the island.
  const double x = std::floor(f.midX() - pw / 2);
  g.panel = {x, f.maxY() - ph, 2 * (f.midX() - x), ph};
  return g;
}

}  // namespace brim

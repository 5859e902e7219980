/*
 * Reads monitors and the pointer from GDK, whose y grows downwards, and flips them into a space
 * whose y grows upwards. Every flip subtracts from the height found by spaceHeightOf(), so frames,
 * work areas and pointer positions agree only when they use the same height.
 */
#include "platform/GdkScreens.h"

#include "platform/x11/X11Outputs.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

namespace brim {
namespace {

// Height of the whole screen space in GDK's coordinates (y down).
double spaceHeightOf(GdkDisplay* d) {
  int bottom = 0;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &g);
    bottom = std::max(bottom, g.y + g.height);
  }
  return bottom;
}

ScreenInfo describe(GdkDisplay* d, int index, double height) {
  GdkMonitor* m = gdk_display_get_monitor(d, index);
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  ScreenInfo s;
  // The origin is the frame's lower edge: in a space 1440 high, a monitor at y 0 and 1080 high
  // gets y = 1440 - 1080 = 360.
  s.frame = {double(g.x), height - double(g.y + g.height), double(g.width), double(g.height)};
  GdkRectangle w;
  gdk_monitor_get_workarea(m, &w);
  // An empty work area is left unset instead of being passed on as a rectangle.
  if (w.width > 0 && w.height > 0)
    s.workArea = Rect{double(w.x), height - double(w.y + w.height), double(w.width), double(w.height)};
  // No screen here tells of a camera notch: no top inset, no auxiliary areas.
  s.number = x11::outputNumber(d, index);
  // Without an output number, the monitor's index stands in.
  if (s.number == 0) s.number = static_cast<std::uint32_t>(index);
  if (const char* model = gdk_monitor_get_model(m)) s.name = model;
  return s;
}

}  // namespace

std::vector<ScreenInfo> GdkScreens::screens() const {
  std::vector<ScreenInfo> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  double h = spaceHeightOf(d);
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) out.push_back(describe(d, i, h));
  return out;
}

std::optional<ScreenInfo> GdkScreens::mainScreen() const {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || gdk_display_get_n_monitors(d) == 0) return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(d);
  // Stays 0, the first monitor, when GDK names no primary one.
  int index = 0;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
    if (gdk_display_get_monitor(d, i) == primary) index = i;
  return describe(d, index, spaceHeightOf(d));
}

Point GdkScreens::pointerLocation() const {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return {};
  GdkSeat* seat = gdk_display_get_default_seat(d);
  if (!seat) return {};
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  return pointInPoints(x, y, spaceHeightOf(d), gdk_window_get_scale_factor(gdk_get_default_root_window()));
}

double GdkScreens::spaceHeight() {
  GdkDisplay* d = gdk_display_get_default();
  return d ? spaceHeightOf(d) : 0;
}

Point GdkScreens::pointInPoints(double x, double y, double spaceHeight, int scale) {
  const double s = std::max(scale, 1);
  // At scale 2, x = 10.5 is device pixel 21, whose centre is 21.5 / 2 = 10.75. At scale 1 and
  // height 1080, y = 0 becomes 1079.5, just inside the top edge.
  return {(std::floor(x * s) + 0.5) / s, spaceHeight - (std::floor(y * s) + 0.5) / s};
}

}  // namespace brim

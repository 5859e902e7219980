#pragma once
// Pixel probes for the pet figure's tests: a figure drawn at s = 90, scale 2,
// in a 200 × 200 canvas with its frame centred, and measures of its ink in
// regions given in units of s from the frame's centre.
#include "pet/figure/Boule.h"
#include "ui/Bitmap.h"
#include "ui/Painter.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace brim::probe {

inline constexpr double kS = 90;
inline constexpr Size kCanvas{200, 200};
inline constexpr Point kCentre{100, 100};

inline ui::Bitmap render(const Boule& b, const Boule::Live& live) {
  return ui::renderOffscreen(kCanvas, 2, [&](ui::Painter& p) { b.draw(p, kCentre, live); });
}
inline ui::Bitmap render(const Boule& b) { return render(b, b.still()); }

// A region in units of s around the frame's centre, y down.
struct Region {
  double x0 = -10, y0 = -10, x1 = 10, y1 = 10;
  bool contains(Point u, double margin = 0) const {
    return u.x >= x0 - margin && u.x <= x1 + margin && u.y >= y0 - margin && u.y <= y1 + margin;
  }
};

// A device pixel's centre in units of s from the frame's centre.
inline Point units(const ui::Bitmap& b, int x, int y, double s = kS) {
  return {((x + 0.5) / b.scale() - kCentre.x) / s, ((y + 0.5) / b.scale() - kCentre.y) / s};
}

struct Stats {
  int count = 0;
  Point centroid{NAN, NAN};  // in units of s
  Region bounds{NAN, NAN, NAN, NAN};
};

inline Stats measure(const ui::Bitmap& b, const std::function<bool(int, int)>& hit, const Region& region = {}, double s = kS) {
  Stats st;
  double sx = 0, sy = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      Point u = units(b, x, y, s);
      if (!region.contains(u) || !hit(x, y)) continue;
      if (st.count == 0) st.bounds = {u.x, u.y, u.x, u.y};
      st.bounds = {std::min(st.bounds.x0, u.x), std::min(st.bounds.y0, u.y), std::max(st.bounds.x1, u.x), std::max(st.bounds.y1, u.y)};
      sx += u.x, sy += u.y, ++st.count;
    }
  if (st.count) st.centroid = {sx / st.count, sy / st.count};
  return st;
}

// The dark ink of eyes, brows and mouths.
inline bool isInk(ui::Rgba8 p) { return p.a > 200 && p.r < 80 && p.g < 80 && p.b < 90; }
inline Stats ink(const ui::Bitmap& b, const Region& region = {}) {
  return measure(b, [&](int x, int y) { return isInk(b.pixel(x, y)); }, region);
}

// Pixels that differ between two renders of the same size.
inline bool differs(ui::Rgba8 a, ui::Rgba8 b, int threshold = 24) {
  return std::abs(a.r - b.r) > threshold || std::abs(a.g - b.g) > threshold || std::abs(a.b - b.b) > threshold ||
         std::abs(a.a - b.a) > threshold;
}
inline Stats diff(const ui::Bitmap& a, const ui::Bitmap& b, const Region& region = {}) {
  return measure(a, [&](int x, int y) { return differs(a.pixel(x, y), b.pixel(x, y)); }, region);
}

inline bool identical(const ui::Bitmap& a, const ui::Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
  return true;
}

inline bool opaque(const ui::Bitmap& b, int x, int y) { return b.pixel(x, y).a > 16; }

}  // namespace brim::probe

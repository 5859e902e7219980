/*
 * Turns drawing in 3-D, either by warping a whole group and trimming the result or by computing
 * where a single point lands.
 */
#include "pet/scenes/Tourne.h"

#include <cmath>

namespace brim {

using namespace ui;

void tourne3D(Painter& p, double radians, Axis3D axis, Rect bounds, UnitPoint anchor, double perspective, Rect garde,
              const std::function<void(Painter&)>& contenu) {
  // Written as a negation so that NaN, which fails every comparison, also enters this branch and
  // draws nothing.
  if (!(std::fabs(radians) >= 1e-9)) {
    // Upright (or an angle that is no angle): nothing to warp or cut.
    if (std::isfinite(radians)) contenu(p);
    return;
  }
  // The layer confines the erasing below to this drawing. The inner block ends the turn first, so
  // the bands are cut in unturned coordinates.
  auto group = p.layer();
  {
    auto turn = p.rotation3D(radians, axis, bounds, anchor, perspective);
    contenu(p);
  }
  // Everything outside the kept rectangle, as four bands.
  constexpr double far = 1e5;
  p.erase(Path::rect({-far, -far, 2 * far, garde.minY() + far}));
  p.erase(Path::rect({-far, garde.maxY(), 2 * far, far}));
  p.erase(Path::rect({-far, garde.minY(), garde.minX() + far, garde.height}));
  p.erase(Path::rect({garde.maxX(), garde.minY(), far, garde.height}));
}

Point tourne3DPoint(Point pt, double radians, Axis3D axis, Point anchor, double perspective, double extent) {
  const double len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  if (!(len > 0) || !std::isfinite(radians)) return pt;
  const double x = axis.x / len, y = axis.y / len, z = axis.z / len;
  const double c = std::cos(radians), sn = std::sin(radians), t = 1 - c;
  const double r00 = t * x * x + c, r01 = t * x * y - sn * z;
  const double r10 = t * x * y + sn * z, r11 = t * y * y + c;
  const double r20 = t * x * z - sn * y, r21 = t * y * z + sn * x;
  // A perspective of 0 gives no camera distance, which leaves W at 1 and the projection parallel.
  const double dist = perspective > 0 ? extent / perspective : 0;
  const double px = dist > 0 ? -r20 / dist : 0, py = dist > 0 ? -r21 / dist : 0;
  const double dx = pt.x - anchor.x, dy = pt.y - anchor.y;
  // Perspective divisor: for a quarter turn about x with the camera at 100, a point at (30, -50)
  // from the anchor has W = 1.5 and lands at (20, 0).
  const double W = px * dx + py * dy + 1;
  if (!(W > 1e-6)) return anchor;  // behind the camera: collapse rather than flip
  return {anchor.x + (r00 * dx + r01 * dy) / W, anchor.y + (r10 * dx + r11 * dy) / W};
}

}  // namespace brim

#include "pet/scenes/Goutte.h"

namespace brim {

ui::Path Goutte::path(Rect r) {
  // A quarter circle as one cubic: control points k · radius along the tangents.
  constexpr double k = 0.5522847498;
  const double rad = r.width / 2, cx = r.midX(), cy = r.maxY() - rad;
  ui::Path p;
  p.moveTo({cx, r.minY()});
  p.quadTo({r.maxX(), r.midY()}, {r.maxX(), cy});
  // From the right point through the bottom to the left point (y down).
  p.cubicTo({r.maxX(), cy + k * rad}, {cx + k * rad, cy + rad}, {cx, cy + rad});
  p.cubicTo({cx - k * rad, cy + rad}, {r.minX(), cy + k * rad}, {r.minX(), cy});
  p.quadTo({r.minX(), r.midY()}, {cx, r.minY()});
  p.close();
  return p;
}

}  // namespace brim

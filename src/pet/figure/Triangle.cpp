/*
 * Traces the apex, bottom right and bottom left corners, then closes.
 */
#include "pet/figure/Triangle.h"

namespace brim {

ui::Path Triangle::path(Rect r) const {
  ui::Path p;
  p.moveTo({r.midX(), r.minY()}).lineTo({r.maxX(), r.maxY()}).lineTo({r.minX(), r.maxY()}).close();
  return p;
}

}  // namespace brim

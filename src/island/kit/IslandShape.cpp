/*
 * Traces the outline from the top left, each bottom corner curving around its own corner point.
 */
#include "island/kit/IslandShape.h"

namespace brim {

ui::Path IslandShape::path(Rect r) const {
  double b = bottom;
  ui::Path p;
  p.moveTo({r.minX(), r.minY()});
  p.lineTo({r.maxX(), r.minY()});
  p.lineTo({r.maxX(), r.maxY() - b});
  p.quadTo({r.maxX(), r.maxY()}, {r.maxX() - b, r.maxY()});
  p.lineTo({r.minX() + b, r.maxY()});
  p.quadTo({r.minX(), r.maxY()}, {r.minX(), r.maxY() - b});
  return p.close();
}

ui::Shape IslandShape::shape() const {
  // The closure owns a copy, so it can outlive this struct.
  IslandShape copy = *this;
  return ui::Shape([copy](Rect r) { return copy.path(r); });
}

}  // namespace brim

#include "pet/figure/Smile.h"

namespace brim {

ui::Path Smile::path(Rect r) const {
  // The control point lies one height beyond the edge opposite the ends,
  // so the curve's midpoint touches that edge.
  double edge = up ? r.maxY() : r.minY();
  double control = up ? r.minY() - r.height : r.maxY() + r.height;
  ui::Path p;
  p.moveTo({r.minX(), edge}).quadTo({r.midX(), control}, {r.maxX(), edge});
  return p;
}

}  // namespace brim

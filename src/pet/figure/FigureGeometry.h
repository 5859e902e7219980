#pragma once
// Small shapes the figure's drawings share, in the figure's coordinates.
#include "ui/Painter.h"
#include "ui/Path.h"

namespace brim::figure {

// The box of size w × h centred on c.
inline Rect centred(Point c, double w, double h) { return {c.x - w / 2, c.y - h / 2, w, h}; }
// A capsule (round ends) of size w × h centred on c.
inline ui::Path capsuleAt(Point c, double w, double h) { return ui::Path::capsule(centred(c, w, h)); }
// A stroke of `width` laid inside the path's edge.
inline ui::StrokeStyle inside(double width) {
  return {width, ui::LineCap::butt, ui::StrokePlacement::inside, {}};
}

}  // namespace brim::figure

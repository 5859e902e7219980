#pragma once
// An upright isosceles triangle filling its box: apex at the middle of the
// top edge, base along the bottom edge. The bow's wings are cut from it.
#include "ui/Path.h"

namespace brim {

struct Triangle {
  ui::Path path(Rect r) const;
};

}  // namespace brim

#pragma once
// The island's outline: square top corners (it hangs from the top edge of
// the screen) and two quadratic bottom corners of one radius. The radius is
// not animated: when it changes, the outline takes it at once.
#include "ui/Path.h"

namespace brim {

struct IslandShape {
  double bottom = 0;

  ui::Path path(Rect r) const;
  ui::Shape shape() const;
};

}  // namespace brim

#pragma once
// The open arc the pet's face draws closed eyes and four of its mouths with:
// an arch (up) whose ends sit in the box's bottom corners and whose top
// touches the middle of its top edge, or a bowl (down) the other way round.
// It always spans the whole box; a box of zero height gives a straight line.
#include "ui/Path.h"

namespace brim {

struct Smile {
  bool up = false;

  ui::Path path(Rect r) const;
};

}  // namespace brim

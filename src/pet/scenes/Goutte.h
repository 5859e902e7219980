#pragma once
// The teardrop: its point at the top, a round bottom as wide as its
// rectangle. The stove's flames and the kitchen game's hot plate.
#include "ui/Path.h"

namespace brim {

struct Goutte {
  // The outline in r, closed at the tip.
  static ui::Path path(Rect r);
};

}  // namespace brim

#pragma once
// The small tilted card a file dragged out of the shelf carries under the
// pointer: the tile's picture as it was when the drag began, and the
// file's name. Main thread only.
#include "ui/View.h"

#include <string>

namespace brim {

struct DragCard {
  ui::View thumb;
  std::string name;

  ui::View body() const;
};

}  // namespace brim

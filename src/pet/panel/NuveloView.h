#pragma once
// The pet tab. Its content comes with its subsystem; until then the tab is an
// empty page of the size the island gives it. Main thread only.
#include "base/Geometry.h"
#include "ui/View.h"

namespace brim {

class NuveloView {
 public:
  explicit NuveloView(Size size) : size_(size) {}
  ui::View body() const;

 private:
  Size size_;
};

}  // namespace brim

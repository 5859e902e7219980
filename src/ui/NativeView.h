#pragma once
// A native child placed in the view tree (a web view, a camera preview): the
// tree gives it a frame, an opacity, the clip of its ancestors and whether it
// takes pointer input; the host-specific side moves the real widget.
#include "base/Geometry.h"

#include <optional>

namespace brim::ui {

struct NativePlacement {
  bool visible = false;      // in the tree (it may still be fully faded)
  Rect frame = {};           // host points
  double opacity = 1;
  std::optional<Rect> clip = {};  // ancestors' clip, host points
  bool allowsInput = true;
  bool operator==(const NativePlacement&) const = default;
};

class NativeView {
 public:
  virtual ~NativeView() = default;
  // Called after each frame with where the child now is.
  virtual void place(const NativePlacement& placement) = 0;
};

}  // namespace brim::ui

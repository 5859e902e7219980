#pragma once
// A native child placed in the view tree (a web view, a camera preview): the
// tree gives it a frame, an opacity, the clip of its ancestors and whether it
// takes pointer input; the host-specific side moves the real widget.
#include "base/Geometry.h"
#include "ui/Path.h"

#include <memory>

#include <optional>

namespace brim::ui {

struct NativePlacement {
  bool visible = false;      // in the tree (it may still be fully faded)
  Rect frame = {};           // host points
  double opacity = 1;
  std::optional<Rect> clip = {};  // ancestors' clip, host points
  bool allowsInput = true;
  // The innermost clipping ancestor's outline (host points), which a host
  // may cut the child to (round corners); the clip rectangle still holds.
  std::shared_ptr<const Path> clipPath = {};
  // Outlines compare by their points: a new frame with the same outline is no change.
  bool operator==(const NativePlacement& o) const {
    return visible == o.visible && frame == o.frame && opacity == o.opacity && clip == o.clip &&
           allowsInput == o.allowsInput && samePath(clipPath, o.clipPath);
  }

 private:
  static bool samePath(const std::shared_ptr<const Path>& a, const std::shared_ptr<const Path>& b) {
    if (!a || !b) return a == b;
    const auto &x = a->elements(), &y = b->elements();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i].verb != y[i].verb) return false;
      for (int k = 0; k < 3; ++k)
        if (!(x[i].p[k] == y[i].p[k])) return false;
    }
    return true;
  }
};

class NativeView {
 public:
  virtual ~NativeView() = default;
  // Called after each frame with where the child now is.
  virtual void place(const NativePlacement& placement) = 0;
};

}  // namespace brim::ui

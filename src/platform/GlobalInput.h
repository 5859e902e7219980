#pragma once
// Keyboard and mouse events of the whole desktop, seen without taking them
// from the application they go to. Main thread only.
#include <functional>

namespace brim {

class GlobalInput {
 public:
  virtual ~GlobalInput() = default;
  // Esc pressed, in any application.
  std::function<void()> onEscape;
  // Left mouse button released, anywhere.
  std::function<void()> onLeftMouseUp;
  // The pointer moved (coalesced: at most once per turn of the loop).
  std::function<void()> onPointerMoved;
  // A drag and drop started or changed: whether it carries file URLs.
  std::function<void(bool carriesFiles)> onDrag;
  // Grows with each new drag, like a drag pasteboard's change count.
  virtual long dragChangeCount() const = 0;
};

class FakeGlobalInput final : public GlobalInput {
 public:
  long changeCount = 0;
  long dragChangeCount() const override { return changeCount; }
};

}  // namespace brim

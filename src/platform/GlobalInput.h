#pragma once
// Keyboard and mouse events of the whole desktop, seen without taking them
// from the application they go to. Main thread only.
#include <functional>
#include <utility>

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
  // Whether the pointer is somewhere else than at the previous call. Catches
  // warps that send no motion events (synthetic input).
  virtual bool pointerMovedSinceLastAsk() = 0;
  // Grows with each motion reported (onPointerMoved) and each move found by
  // pointerMovedSinceLastAsk: while it stays, the pointer has not moved.
  virtual long motionCount() const = 0;
  // Whether the left mouse button is held now, wherever the pointer is.
  virtual bool leftButtonDown() const = 0;
};

class FakeGlobalInput final : public GlobalInput {
 public:
  long changeCount = 0;
  bool moved = false;
  bool leftDown = false;
  long motions = 0;
  long dragChangeCount() const override { return changeCount; }
  bool pointerMovedSinceLastAsk() override { return std::exchange(moved, false); }
  long motionCount() const override { return motions; }
  bool leftButtonDown() const override { return leftDown; }
};

}  // namespace brim

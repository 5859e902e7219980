#include "platform/wayland/SurfacePointer.h"

namespace brim {

void SurfacePointer::report() {
  ++motions_;
  if (onPointerMoved) onPointerMoved();
}

void SurfacePointer::entered(Point global) {
  over_ = true;
  at_ = global;
  report();
}

void SurfacePointer::moved(Point global) {
  // A motion without an enter (a surface that grew under a still pointer)
  // still puts the pointer over us.
  if (over_ && at_ == global) return;
  over_ = true;
  at_ = global;
  report();
}

void SurfacePointer::left() {
  if (!over_) return;
  over_ = false;
  // A button held when the pointer left is released somewhere we cannot
  // see: nothing of ours waits for it.
  leftDown_ = false;
  report();
}

void SurfacePointer::button(bool left, bool down, Point global) {
  moved(global);
  if (!left) return;
  const bool wasDown = leftDown_;
  leftDown_ = down;
  if (wasDown && !down && onLeftMouseUp) onLeftMouseUp();
}

// A drag sends no pointer motion, only its own: the place comes with it.
void SurfacePointer::dragOver(bool carriesFiles, Point global) {
  const bool started = !dragging_;
  if (started) ++dragCount_;
  dragging_ = true;
  if (started && onDrag) onDrag(carriesFiles);
  moved(global);
}

// The compositor tells of a drag's pointer alone and sends no crossing of
// the pointer's own around it: once the drag has left, nothing more comes
// until the pointer is back over a surface of ours.
void SurfacePointer::dragEnded() {
  if (!dragging_) return;
  dragging_ = false;
  if (onDrag) onDrag(false);
  left();
}

void SurfacePointer::dropped(Point global) {
  if (!dragging_) return;
  dragging_ = false;
  if (onDrag) onDrag(false);
  moved(global);
}

bool SurfacePointer::pointerMovedSinceLastAsk() {
  const Point now = pointerLocation();
  const bool moved = now != asked_;
  asked_ = now;
  return moved;
}

}  // namespace brim

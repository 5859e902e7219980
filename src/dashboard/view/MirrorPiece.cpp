/*
 * Asks the window once for a separate native view, then points it at whichever controller is
 * shown. Each new frame emits repaint_, which invalidates the piece's host, and body() then reads
 * the controller's current frame.
 */
#include "dashboard/view/MirrorPiece.h"

#include "dashboard/CameraController.h"
#include "dashboard/view/CameraMirrorView.h"

namespace brim {

using namespace ui;

std::shared_ptr<NativeView> MirrorPiece::show(const std::shared_ptr<CameraController>& controller) {
  if (!asked_) {
    asked_ = true;
    // The piece's host is owned by native_, which this object owns: the
    // root's raw `this` never outlives it.
    if (hosting_)
      native_ = hosting_([this](BuildContext&) { return body(); },
                         [this](ViewHost& h) {
                           std::vector<Subscription> s;
                           s.push_back(repaint_.connect([&h] { h.invalidate(); }));
                           return s;
                         });
  }
  if (!native_) return nullptr;
  // Showing the same controller again keeps its subscription and repaints nothing.
  if (controller != shown_.lock()) {
    shown_ = controller;
    // Replacing the subscription also ends the previous controller's, so its frames no longer
    // repaint the piece.
    frames_ = controller ? controller->frame.observe([this](const std::optional<Image>&) { repaint_.emit(); }) : Subscription();
    repaint_.emit();
  }
  return native_;
}

View MirrorPiece::body() const {
  auto controller = shown_.lock();
  return CameraMirrorView::framedPicture(controller ? *controller->frame : std::nullopt);
}

}  // namespace brim

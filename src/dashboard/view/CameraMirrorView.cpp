/*
 * Builds the camera card, which begins as a button and becomes a live picture after a click. The
 * click sets isActive in state kept across builds and invalidates the component; the next build
 * takes the picture branch, whose appear and disappear handlers start and stop the capture. There
 * the piece is asked for a native view first; without one, the card draws the controller's frames
 * itself and is rebuilt for each.
 */
#include "dashboard/view/CameraMirrorView.h"

#include "dashboard/CameraController.h"

#include <memory>
#include <optional>

namespace brim {

using namespace ui;

namespace {

// frames is declared after camera, so it is destroyed first, before this state lets go of the
// controller being observed.
struct MirrorState {
  std::shared_ptr<CameraController> camera;  // with the card
  bool isActive = false;
  // Pictures drawn in the card's own tree: each one rebuilds it.
  bool observing = false;
  Subscription frames;
};

const FlexFrame kFill{0, kUnbounded, 0, kUnbounded};

// The rounded frame, with the border drawn over the card but taking no click.
View outlined(View card) {
  Shape frame = Shape::roundedRect(CameraMirrorView::kCornerRadius);
  return card.frame(kFill).clipShape(frame).overlay(Stroke(frame, Color::white(0.08), StrokeStyle{1}).allowsHitTesting(false));
}

// The controller publishes pictures unmirrored; the scale of -1 on x flips them left to right.
// Without a picture, a clear rectangle fills the same frame.
View picture(const std::optional<Image>& picture) {
  View preview = picture ? ImageView(*picture, true, ContentMode::fill).scaleEffect(-1, 1) : Rectangle(Color::clear());
  return preview.frame(kFill).tag(picture ? "dashboard.camera.picture" : "dashboard.camera.empty");
}

}  // namespace

View CameraMirrorView::framedPicture(const std::optional<Image>& shown) { return outlined(picture(shown)); }

View CameraMirrorView::body() const {
  Camera* camera = camera_;
  std::shared_ptr<MirrorPiece> piece = piece_;
  return Component([camera, piece](BuildContext& ctx) {
           auto& st = ctx.state<std::shared_ptr<MirrorState>>("mirror");
           if (!st) {
             st = std::make_shared<MirrorState>();
             if (camera) st->camera = std::make_shared<CameraController>(*camera);
           }
           if (st->isActive) {
             // The handlers hold the controller weakly, so they do not keep it alive once the
             // state is gone.
             std::weak_ptr<CameraController> weak = st->camera;
             std::shared_ptr<NativeView> native = piece && st->camera ? piece->show(st->camera) : nullptr;
             View shown;
             if (native) {
               // Clicks on the card go to the island.
               shown = NativeChild(native, false).frame(kFill).tag("dashboard.camera.piece");
             } else {
               // This code runs again for each picture; the flag keeps it to one subscription per
               // state.
               if (st->camera && !st->observing) {
                 st->observing = true;
                 st->frames = st->camera->frame.observe([ctx](const std::optional<Image>&) mutable { ctx.invalidate(); });
               }
               // With no camera, or before the first picture, this passes nullopt and the empty
               // card is drawn.
               shown = framedPicture(st->camera ? *st->camera->frame : std::nullopt);
             }
             return shown
                 .onAppear([weak] {
                   if (auto c = weak.lock()) c->start();
                 })
                 .onDisappear([weak] {
                   if (auto c = weak.lock()) c->stop();
                 });
           }
           std::weak_ptr<MirrorState> weak = st;
           auto activate = [weak, ctx]() mutable {
             if (auto s = weak.lock()) s->isActive = true;
             ctx.invalidate();
           };
           return outlined(Button(activate, [](const ButtonState&) {
                             return ZStack({Rectangle(Color::white(0.04)),
                                            VStack({Symbol("camera.fill", 20, Color::white(0.8)),
                                                    Text("Activer", TextStyle{Font::system(10, Font::semibold), Color::white(0.5)})},
                                                   6)})
                                 .frame(kFill);
                           }).tag("dashboard.camera.activate"));
         })
      .id("camera");
}

}  // namespace brim

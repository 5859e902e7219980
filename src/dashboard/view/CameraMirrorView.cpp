#include "dashboard/view/CameraMirrorView.h"

#include "base/Published.h"
#include "dashboard/CameraController.h"
#include "ui/ViewHost.h"

#include <memory>
#include <optional>

namespace brim {

using namespace ui;

namespace {

struct MirrorState {
  std::shared_ptr<CameraController> camera;  // with the card
  bool isActive = false;
  Subscription frames;
};

}  // namespace

View CameraMirrorView::body() const {
  Camera* camera = camera_;
  return Component([camera](BuildContext& ctx) {
           auto& st = ctx.state<std::shared_ptr<MirrorState>>("mirror");
           if (!st) {
             st = std::make_shared<MirrorState>();
             if (camera) {
               st->camera = std::make_shared<CameraController>(*camera);
               // Each picture redraws the card. The subscription lives in the
               // card's state, which goes with the host's tree.
               st->frames = st->camera->frame.observe([ctx](const std::optional<Image>&) mutable { ctx.invalidate(); });
             }
           }
           if (st->isActive) {
             std::weak_ptr<CameraController> weak = st->camera;
             const std::optional<Image>& picture = st->camera ? *st->camera->frame : std::nullopt;
             View preview = picture ? ImageView(*picture, true, ContentMode::fill).scaleEffect(-1, 1)
                                    : Rectangle(Color::clear());
             return preview.frame(FlexFrame{0, kUnbounded, 0, kUnbounded})
                 .onAppear([weak] {
                   if (auto c = weak.lock()) c->start();
                 })
                 .onDisappear([weak] {
                   if (auto c = weak.lock()) c->stop();
                 })
                 .tag(picture ? "dashboard.camera.picture" : "dashboard.camera.empty");
           }
           std::weak_ptr<MirrorState> weak = st;
           auto activate = [weak, ctx]() mutable {
             if (auto s = weak.lock()) s->isActive = true;
             ctx.invalidate();
           };
           return Button(activate, [](const ButtonState&) {
                    return ZStack({Rectangle(Color::white(0.04)),
                                   VStack({Symbol("camera.fill", 20, Color::white(0.8)),
                                           Text("Activer", TextStyle{Font::system(10, Font::semibold), Color::white(0.5)})},
                                          6)})
                        .frame(FlexFrame{0, kUnbounded, 0, kUnbounded});
                  })
               .tag("dashboard.camera.activate");
         })
      .id("camera");
}

}  // namespace brim

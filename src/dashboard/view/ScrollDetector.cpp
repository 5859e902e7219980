/*
 * Scroll distance gathers in a state object kept across rebuilds, and each crossing of the
 * threshold calls back with one step. The host's scroll monitor feeds it while hover has set the
 * flag.
 */
#include "dashboard/view/ScrollDetector.h"

#include "base/Published.h"

#include <cmath>
#include <memory>

namespace brim {

using namespace ui;

void ScrollTrackingView::scrollWheel(const ScrollEvent& e) {
  if (e.phase == ScrollPhase::began) accumX = 0;
  if (std::isfinite(e.dx)) accumX += e.dx;
  // One step at most per event: two scrolls of 50 make 100, fire −1 once and drop the 40 left
  // over.
  if (accumX > kThreshold) {
    if (onSwipe) onSwipe(-1);
    accumX = 0;
  } else if (accumX < -kThreshold) {
    if (onSwipe) onSwipe(1);
    accumX = 0;
  }
}

namespace {

struct DetectorState {
  ScrollTrackingView view;
  bool over = false;
  Subscription monitor;
};

}  // namespace

View ScrollDetector::body() const {
  auto onSwipe = onSwipe_;
  return Component([onSwipe](BuildContext& ctx) {
    auto& st = ctx.state<std::shared_ptr<DetectorState>>("detector");
    if (!st) {
      st = std::make_shared<DetectorState>();
      std::weak_ptr<DetectorState> weak = st;
      // The state owns this subscription, so holding it strongly here would keep both alive for
      // good.
      st->monitor = ctx.host().addScrollMonitor([weak](const ScrollEvent& e) {
        if (auto s = weak.lock(); s && s->over) s->view.scrollWheel(e);
      });
    }
    st->view.onSwipe = onSwipe;
    std::weak_ptr<DetectorState> weak = st;
    return Rectangle(Color::clear())
        .contentShape(Shape::rect())
        .onHover([weak](bool over) {
          if (auto s = weak.lock()) s->over = over;
        })
        .tag("scrollDetector");
  });
}

}  // namespace brim

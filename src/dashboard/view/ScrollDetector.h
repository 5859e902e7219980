#pragma once
// Horizontal scrolling turned into swipe steps: ScrollTrackingView gathers
// the horizontal distance of the scrolls it is given and fires −1 past +60
// points, +1 past −60 (strictly), dropping what lies beyond; a new gesture
// starts from 0. ScrollDetector places one over a view's area, fed by the
// host's scroll monitor while the pointer is over it.
//
// Nothing places ScrollDetector today: the calendar strip has its own
// monitor. Main thread only.
#include "ui/View.h"
#include "ui/ViewHost.h"

#include <functional>

namespace brim {

class ScrollTrackingView {
 public:
  static constexpr double kThreshold = 60;

  std::function<void(int)> onSwipe;
  double accumX = 0;

  // One scroll event. Vertical distance is not looked at.
  void scrollWheel(const ui::ScrollEvent& e);
};

class ScrollDetector {
 public:
  explicit ScrollDetector(std::function<void(int)> onSwipe) : onSwipe_(std::move(onSwipe)) {}
  // A clear area filling its frame; the newest build's callback is the one called.
  ui::View body() const;

 private:
  std::function<void(int)> onSwipe_;
};

}  // namespace brim

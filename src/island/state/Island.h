#pragma once
// The island's size for each state: a rectangle hanging centred from the top
// edge of the screen.
#include "island/state/AppView.h"
#include "base/Geometry.h"

#include <optional>

namespace brim {

struct Island {
  static constexpr double bannerW = 380;
  static constexpr double bannerH = 58;
  static constexpr double winW = 600;
  static constexpr double winH = 460;

  struct State {
    bool expanded = false;
    AppView view = AppView::home;
    bool playing = false;
    bool badge = false;
    bool hud = false;
    bool notifBanner = false;
    double notchW = 180;
    double notchH = 32;
    double vh = 260;
    bool theater = false;
    Size theaterSize{};
    std::optional<bool> player;  // none: use playing
  };

  static Size shapeSize(const State& s);
  // 480 × 185 centred under the top edge of frame.
  static Rect homeRect(const Rect& frame);
};

}  // namespace brim

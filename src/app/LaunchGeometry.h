#pragma once
// The geometry the launch sequence computes once: the notch screen, the
// notch, the theater size and the panel rectangle (global points, y up).
#include "platform/Screens.h"

#include <optional>

namespace brim {

struct LaunchGeometry {
  // The tallest island outside theater mode (the permission page).
  static constexpr double kTallestPage = 480;
  ScreenInfo screen;
  double screenW = 0;
  std::optional<Size> notch;  // none: keep the model's default 180 × 32
  Size theaterSize;
  Rect panel;

  // The first screen with a top inset, else the main screen, else the first.
  static std::optional<ScreenInfo> chooseScreen(const std::vector<ScreenInfo>& screens,
                                                const std::optional<ScreenInfo>& main);
  static LaunchGeometry compute(const ScreenInfo& screen);
};

}  // namespace brim

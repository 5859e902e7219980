#pragma once
// The four-bar equalizer beside the notch and in the music player: bars in
// one colour swinging between two sets of heights while active.
#include "ui/View.h"

#include <array>

namespace brim {

struct Waveform {
  ui::Color color;
  bool active = true;

  static constexpr double kBarWidth = 2.5;
  static constexpr double kSpacing = 2.5;
  static constexpr double kHeight = 16;
  static constexpr double kRestingHeight = 4;
  static constexpr std::array<double, 4> kHeightsOff = {5, 8, 13, 6};
  static constexpr std::array<double, 4> kHeightsOn = {10, 16, 8, 13};
  // Bar i swings in 0.42 + 0.07 i seconds.
  static double duration(int bar) { return 0.42 + 0.07 * bar; }

  ui::View body() const;
};

}  // namespace brim

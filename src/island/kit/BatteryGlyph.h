#pragma once
// The battery at the end of the tab bar: an outline whose fill grows with
// the charge (red at 15 % and below, green while charging), with the
// percentage across it, dark over the fill and light over the rest.
#include "ui/View.h"

#include <cstdint>

namespace brim {

class BatteryGlyph {
 public:
  BatteryGlyph(std::int64_t percent, bool charging) : percent_(percent), charging_(charging) {}

  ui::View body() const;
  ui::View label(ui::Color color) const;

  double frac() const;
  ui::Color color() const;
  std::string accessibilityText() const;

  static constexpr double w = 27;
  static constexpr double h = 13;
  static constexpr ui::Color kGreen = ui::Color::rgb(0.3, 0.85, 0.39);
  static constexpr ui::Color kRed = ui::Color::rgb(1.0, 0.271, 0.227);  // the system red, dark appearance

 private:
  std::int64_t percent_;
  bool charging_;
};

}  // namespace brim

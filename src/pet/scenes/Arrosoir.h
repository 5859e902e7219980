#pragma once
// The watering can: a rounded body, a spout and rose pointing up and to the
// right, a handle arc and a highlight. Its frame is 1.3 × size wide.
#include "ui/Color.h"
#include "ui/Painter.h"

namespace brim {

struct Arrosoir {
  double size = 0;

  static constexpr ui::Color kClair = ui::Color::rgb(0.45, 0.78, 0.62);
  static constexpr ui::Color kSombre = ui::Color::rgb(0.28, 0.58, 0.46);

  Size frame() const { return {1.3 * size, size}; }
  void draw(ui::Painter& p, Point centre) const;
};

}  // namespace brim

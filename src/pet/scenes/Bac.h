#pragma once
// The planter box of the garden: a bed of soil tipped back in perspective
// with its wooden rim, a front board and a soft shadow. Wetter soil is
// darker; the wetness is not clamped, so values past 1 keep darkening.
#include "ui/Color.h"
#include "ui/Painter.h"

namespace brim {

struct Bac {
  double w = 0;
  double mouille = 0;

  static constexpr ui::Color kBoisHaut = ui::Color::rgb(0.78, 0.56, 0.36);
  static constexpr ui::Color kBoisBas = ui::Color::rgb(0.60, 0.42, 0.27);

  Size frame() const { return {1.1 * w, 0.55 * w}; }
  ui::Color terre() const;

  void draw(ui::Painter& p, Point centre) const;
};

}  // namespace brim

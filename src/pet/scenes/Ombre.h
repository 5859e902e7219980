#pragma once
// The soft ground shadow under the scene's actor and props: a blurred black
// ellipse 0.26 times as high as wide. Kept as a picture per width and force.
#include "ui/Painter.h"

namespace brim {

struct Ombre {
  double x = 0, y = 0;  // the centre
  double w = 0;
  double force = 0.3;   // opacity

  void draw(ui::Painter& p) const;
};

}  // namespace brim

#pragma once
// A burst of droplets thrown from a centre for `duree` seconds after t0:
// each flies straight along its direction and falls by 1.4 × force over the
// burst. Nothing is drawn outside the window; a count below 1 or a zero
// length draws nothing.
#include "ui/Color.h"
#include "ui/Painter.h"

#include <cmath>

namespace brim {

struct Gouttes {
  double t = 0;
  double t0 = 0;
  Point centre = {};
  double force = 0;
  int n = 10;
  ui::Color couleur = ui::Color::rgb(0.55, 0.8, 0.98);
  double duree = 0.8;
  double vers = -M_PI / 2;
  double ouverture = 2.4;

  struct Gouttelette {
    Rect ovale;
    double opacite;
    double direction;  // radians
  };
  double progres() const;
  bool visible() const;
  Gouttelette gouttelette(int i) const;

  void draw(ui::Painter& p) const;
};

}  // namespace brim

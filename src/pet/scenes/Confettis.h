#pragma once
// The confetti rain of the level-up: pieces in five colours falling and
// turning in 3-D for 2.4 s each, their starts spread over 0.6 s after t0.
// Each piece is drawn by projecting its four corners (no group per piece).
// A count below 1 draws nothing.
#include "ui/Color.h"
#include "ui/Painter.h"

namespace brim {

struct Confettis {
  double t = 0;
  double t0 = 0;
  double w = 0, h = 0;
  int n = 26;

  static ui::Color couleur(int i);

  struct Piece {
    bool visible = false;
    Point centre = {};
    double angle = 0;  // radians about `axe`
    ui::Axis3D axe = {};
    double opacite = 0;
    Point coins[4] = {};  // the turned rectangle
  };
  Piece piece(int i) const;
  // How many pieces show now.
  int visibles() const;
  void draw(ui::Painter& p) const;
};

}  // namespace brim

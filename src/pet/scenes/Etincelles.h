#pragma once
// A burst of gold sparkles flying out from a centre for 0.9 s after t0.
// A value of the scene time: nothing is drawn outside the burst's window, and
// every sparkle's direction and reach come from M::r. A count below 1 draws
// nothing.
#include "ui/Color.h"
#include "ui/Painter.h"

namespace brim {

struct Etincelles {
  double t = 0;
  double t0 = 0;
  Point centre = {};
  double rayon = 0;
  int n = 8;
  ui::Color couleur = ui::Color::rgb(1, 0.85, 0.4);

  static constexpr double kDuree = 0.9;

  struct Etincelle {
    Point at;        // the symbol's centre
    double taille;   // the symbol's font size
    double opacite;
  };
  // The burst's progress 0…1.
  double progres() const;
  bool visible() const;
  // Sparkle i (0 ≤ i < n) at the current time.
  Etincelle etincelle(int i) const;

  void draw(ui::Painter& p) const;
};

}  // namespace brim

/*
 * Derives the whole burst from the current time: progres() drives both the visibility test and
 * each sparkle's distance, size and fading. draw() checks visible() first, which also guarantees a
 * positive n for the division in etincelle().
 */
#include "pet/scenes/Etincelles.h"

#include "pet/scenes/M.h"

#include <cmath>

namespace brim {

double Etincelles::progres() const { return M::seg(t, t0, t0 + kDuree); }

bool Etincelles::visible() const {
  double p = progres();
  return n > 0 && p > 0 && p < 1;
}

Etincelles::Etincelle Etincelles::etincelle(int i) const {
  const double p = progres();
  // The random turn stays below 0.6 radians, less than the 0.785 between neighbours when n is 8.
  const double a = 2 * M_PI * i / n + 0.6 * M::r(i, 9);
  const double d = rayon * (0.4 + 0.6 * M::easeOut(p)) * (0.7 + 0.5 * M::r(i, 4));
  return {{centre.x + std::cos(a) * d, centre.y + std::sin(a) * d}, 0.28 * rayon * (1 - 0.6 * p), 1 - p};
}

void Etincelles::draw(ui::Painter& p) const {
  if (!visible()) return;
  for (int i = 0; i < n; ++i) {
    Etincelle e = etincelle(i);
    // A symbol's box is about 1.2 times its font size.
    double side = 1.2 * e.taille;
    p.symbol("sparkle", {e.at.x - side / 2, e.at.y - side / 2, side, side}, couleur.opacity(e.opacite));
  }
}

}  // namespace brim

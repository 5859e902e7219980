#include "pet/scenes/Acteur.h"

#include "base/Numbers.h"
#include "ui/Painter.h"

#include <cmath>

namespace brim {

Boule Acteur::figure() const {
  return Boule{.mood = mood,
               .arms = arms,
               .look = look,
               .size = size,
               .hop = 0,
               .breath = 0,
               .shadow = false,
               .tilt = 0,
               .plain = false,
               .accessoire = accessoire,
               .malade = malade,
               .sale = sale};
}

Size Acteur::echelle() const {
  const double q = finiteOr(squash, 0);
  return {(miroir ? -1.0 : 1.0) * (1 + 0.18 * q), 1 - 0.2 * q};
}

Point Acteur::pivot() const {
  // The actor lays the figure out in a frame of its own, 1.35 × size high
  // (the figure's drawn frame is 1.242 × size), centred half a size above
  // the feet: it squashes and leans about that frame's bottom centre.
  const Point c = centre();
  return {c.x, c.y + kCadre * finiteOr(size, 0) / 2};
}

void Acteur::draw(ui::Painter& p) const {
  const Boule b = figure();
  if (!b.drawable() || !std::isfinite(pied.x) || !std::isfinite(pied.y)) return;
  const Point o = pivot();
  const Size k = echelle();
  auto lean = p.rotate(finiteOr(tilt, 0) * M_PI / 180, o);
  auto squashed = p.scale(k.width, k.height, o);
  b.draw(p, centre(), b.still());
}

}  // namespace brim

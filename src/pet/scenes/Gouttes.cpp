/*
 * Computes droplets directly from burst progress, without stepping a simulation, so frames may be
 * skipped or repeated freely.
 */
#include "pet/scenes/Gouttes.h"

#include "pet/scenes/M.h"

namespace brim {

double Gouttes::progres() const { return M::seg(t, t0, t0 + duree); }

bool Gouttes::visible() const {
  double p = progres();
  return n > 0 && p > 0 && p < 1;
}

Gouttes::Gouttelette Gouttes::gouttelette(int i) const {
  const double p = progres();
  const double a = vers + (M::r(i, 11) - 0.5) * ouverture;
  const double v = force * (0.6 + 0.6 * M::r(i, 12));
  const double x = centre.x + std::cos(a) * v * p;
  // y grows downward, so the squared term pulls the drop back: thrown straight up with v = force,
  // it ends 0.4 × force below the centre.
  const double y = centre.y + std::sin(a) * v * p + 1.4 * force * p * p;
  const double w = 0.07 * force, h = 0.1 * force;
  return {{x - w / 2, y - h / 2, w, h}, 1 - p, a};
}

void Gouttes::draw(ui::Painter& p) const {
  if (!visible()) return;
  for (int i = 0; i < n; ++i) {
    Gouttelette g = gouttelette(i);
    p.fill(ui::Path::ellipse(g.ovale), couleur.opacity(g.opacite));
  }
}

}  // namespace brim

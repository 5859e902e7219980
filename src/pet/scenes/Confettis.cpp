/*
 * Computes each piece afresh from the time and its index, so nothing is stored between frames and
 * any moment can be drawn directly. piece() does all the work; visibles() and draw() both rely on
 * its `visible` flag.
 */
#include "pet/scenes/Confettis.h"

#include "pet/scenes/M.h"
#include "pet/scenes/Tourne.h"

#include <algorithm>
#include <cmath>

namespace brim {

using namespace ui;

Color Confettis::couleur(int i) {
  static constexpr Color kPalette[] = {Color::rgb(1, 0.45, 0.55), Color::rgb(1, 0.82, 0.35), Color::rgb(0.45, 0.8, 0.7),
                                       Color::rgb(0.55, 0.65, 1), Color::white()};
  // The second modulo keeps negative indices in range: -1 leaves remainder -1, which becomes 4.
  return kPalette[((i % 5) + 5) % 5];
}

Confettis::Piece Confettis::piece(int i) const {
  Piece o;
  const double a = t0 + 0.6 * M::r(i, 1);
  const double p = M::seg(t, a, a + 2.4);
  o.visible = p > 0 && p < 1;
  o.angle = p * 720 * (0.5 + M::r(i, 2)) * M_PI / 180;
  o.axe = {1, M::r(i, 3), 0.3};
  // The centre falls from 0.05 h above the top to 0.9 h, swaying sideways by at most 0.03 w.
  o.centre = {w * (0.1 + 0.8 * M::r(i, 4)) + std::sin(8 * p + i) * 0.03 * w, 0.95 * p * h - 0.05 * h};
  // Full until 85% of the fall, then linear to zero: at p = 0.925 it is 0.5.
  o.opacite = p <= 0.85 ? 1 : (1 - p) / 0.15;
  const double pw = 0.018 * w, ph = 0.03 * w;
  const Point c = o.centre;
  const Point corners[4] = {{c.x - pw / 2, c.y - ph / 2}, {c.x + pw / 2, c.y - ph / 2}, {c.x + pw / 2, c.y + ph / 2},
                            {c.x - pw / 2, c.y + ph / 2}};
  for (int k = 0; k < 4; ++k) o.coins[k] = tourne3DPoint(corners[k], o.angle, o.axe, c, 1, std::max(pw, ph));
  return o;
}

int Confettis::visibles() const {
  int count = 0;
  for (int i = 0; i < n; ++i) count += piece(i).visible;
  return count;
}

void Confettis::draw(Painter& p) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  for (int i = 0; i < n; ++i) {
    const Piece o = piece(i);
    if (!o.visible) continue;
    Path quad;
    quad.moveTo(o.coins[0]).lineTo(o.coins[1]).lineTo(o.coins[2]).lineTo(o.coins[3]).close();
    p.fill(quad, couleur(i).opacity(o.opacite));
  }
}

}  // namespace brim

/*
 * Draws the shadow around the origin and translates it to (x, y), so a moving actor keeps using
 * the same cached picture.
 */
#include "pet/scenes/Ombre.h"

#include "pet/scenes/M.h"

#include <cmath>
#include <cstdio>

namespace brim {

using namespace ui;

void Ombre::draw(Painter& p) const {
  if (!std::isfinite(w) || !(w > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
  // The margin gives the blur room beyond the oval: 19 for w = 100.
  const double h = 0.26 * w, blur = 0.06 * w, margin = 3 * blur + 1;
  const double a = M::clamp(force);
  if (a <= 0) return;
  Rect oval{-w / 2, -h / 2, w, h};
  char key[48];
  std::snprintf(key, sizeof key, "ombre|%.5g|%.4g", w, a);
  auto at = p.translate(x, y);
  p.cached(key, oval.grownBy(margin), [&](Painter& g) {
    auto soft = g.blur(blur);
    g.fill(Path::ellipse(oval), Color::black(a));
  });
}

}  // namespace brim

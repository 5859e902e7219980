#include "pet/scenes/Bac.h"

#include "pet/scenes/M.h"
#include "pet/scenes/Tourne.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brim {

using namespace ui;

Color Bac::terre() const {
  return Color::rgb(M::lerp(0.47, 0.32, mouille), M::lerp(0.34, 0.22, mouille), M::lerp(0.24, 0.16, mouille));
}

void Bac::draw(Painter& p, Point c) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  auto bois = [](Rect r) { return LinearGradient::even({kBoisHaut, kBoisBas}, {0, r.minY()}, {0, r.maxY()}); };
  // 1 shadow: fixed for a width, kept as a picture
  {
    char key[40];
    std::snprintf(key, sizeof key, "bac.ombre|%.5g", w);
    const Rect local{-0.55 * w, 0.04 * w, 1.1 * w, 0.2 * w};
    auto moved = p.translate(c.x, c.y);
    p.cached(key, local.grownBy(10), [&](Painter& g) {
      auto soft = g.blur(3);
      g.fill(Path::ellipse(local), Color::black(0.25));
    });
  }
  // 2 soil bed, tipped back: each shape's points projected (no warped group
  // per frame, the wetness changes the soil every frame while watering)
  {
    const Rect sq{c.x - w / 2, c.y - w / 2, w, w};
    auto tip = [&](Point q) { return tourne3DPoint(q, 66 * M_PI / 180, {1, 0, 0}, c, 0.4, w); };
    p.fill(deplace(Path::roundedRect(sq, 0.05 * w), tip), terre());
    Path furrows;
    const double fh = 0.025 * w, pitch = fh + 0.07 * w;
    for (int i = 0; i < 4; ++i) {
      double cy = c.y + (i - 1.5) * pitch;
      furrows.addCapsule({sq.x + 0.08 * w, cy - fh / 2, w - 0.16 * w, fh});
    }
    p.fill(deplace(furrows, tip), Color::black(0.15));
    // The rim as the ring between two outlines, so it thins with the tilt.
    const double lw = 0.06 * w;
    Path ring = deplace(Path::roundedRect(sq, 0.05 * w), tip);
    const Rect inner = sq.insetBy(lw, lw);
    // The inner outline runs the other way round: a hole under nonzero winding.
    Path hole = deplace(Path::roundedRect(inner, std::max(0.0, 0.05 * w - lw)), [&](Point q) {
      return tip({2 * c.x - q.x, q.y});
    });
    ring.addPath(hole);
    const Point top = tip({c.x, sq.minY()}), bottom = tip({c.x, sq.maxY()});
    p.fill(ring, LinearGradient::even({kBoisHaut, kBoisBas}, top, bottom));
  }
  // 3 front board
  Rect board{c.x - 0.49 * w, c.y + 0.2 * w - 0.065 * w, 0.98 * w, 0.13 * w};
  p.fill(Path::roundedRect(board, 2), bois(board));
  const double gap = 0.05 * w;
  Path lines;
  for (int side : {-1, 1}) lines.addRect({board.x, board.midY() + side * (gap + 1) / 2 - 0.5, board.width, 1});
  p.fill(lines, Color::black(0.12));
}

}  // namespace brim

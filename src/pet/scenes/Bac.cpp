/*
 * Draws the planter from the back forwards, so the front board covers the near edge of the tilted
 * bed. Soil, furrows and rim are laid out flat in one square and tipped together by tourne3D,
 * which keeps them aligned.
 */
#include "pet/scenes/Bac.h"

#include "pet/scenes/M.h"
#include "pet/scenes/Tourne.h"

#include <cmath>

namespace brim {

using namespace ui;

Color Bac::terre() const {
  return Color::rgb(M::lerp(0.47, 0.32, mouille), M::lerp(0.34, 0.22, mouille), M::lerp(0.24, 0.16, mouille));
}

void Bac::draw(Painter& p, Point c) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  auto bois = [](Rect r) { return LinearGradient::even({kBoisHaut, kBoisBas}, {0, r.minY()}, {0, r.maxY()}); };
  // 1 shadow
  {
    auto soft = p.blur(3);
    p.fill(Path::ellipse({c.x - 0.55 * w, c.y + 0.14 * w - 0.1 * w, 1.1 * w, 0.2 * w}), Color::black(0.25));
  }
  // 2 soil bed, tipped back
  {
    const Rect sq{c.x - w / 2, c.y - w / 2, w, w};
    const Rect band{sq.x - 1, c.y - 0.25 * w, w + 2, 0.5 * w};
    tourne3D(p, 66 * M_PI / 180, {1, 0, 0}, sq, UnitPoint::center(), 0.4, band, [&](Painter& g) {
      g.fill(Path::roundedRect(sq, 0.05 * w), terre());
      Path furrows;
      const double fh = 0.025 * w, pitch = fh + 0.07 * w;
      for (int i = 0; i < 4; ++i) {
        // Subtracting 1.5 centres the four furrows: they sit at -1.5, -0.5, 0.5 and 1.5 pitches
        // from the middle.
        double cy = c.y + (i - 1.5) * pitch;
        furrows.addCapsule({sq.x + 0.08 * w, cy - fh / 2, w - 0.16 * w, fh});
      }
      g.fill(furrows, Color::black(0.15));
      const double lw = 0.06 * w;
      g.stroke(Path::roundedRect(sq.insetBy(lw / 2, lw / 2), 0.05 * w - lw / 2), bois(sq), lw);
    });
  }
  // 3 front board
  Rect board{c.x - 0.49 * w, c.y + 0.2 * w - 0.065 * w, 0.98 * w, 0.13 * w};
  p.fill(Path::roundedRect(board, 2), bois(board));
  const double gap = 0.05 * w;
  Path lines;
  // The extra 1 is the line's own thickness, so exactly `gap` stays clear between the two: for w =
  // 100 their centres are 6 apart and 5 remains free.
  for (int side : {-1, 1}) lines.addRect({board.x, board.midY() + side * (gap + 1) / 2 - 0.5, board.width, 1});
  p.fill(lines, Color::black(0.12));
}

}  // namespace brim

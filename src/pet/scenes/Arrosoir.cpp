/*
 * Paints the can back to front, with each layer sized as a fraction of `size` and placed from the
 * centre passed in, so the whole drawing scales together. Spout and rose are laid out untilted,
 * then turned -35° about their own centres. Each rotation is held by a local in its own block, so
 * it ends before the next layer.
 */
#include "pet/scenes/Arrosoir.h"

#include <cmath>

namespace brim {

using namespace ui;

void Arrosoir::draw(Painter& p, Point c) const {
  const double S = size;
  if (!std::isfinite(S) || !(S > 0)) return;
  auto can = [](Rect r) { return LinearGradient::even({kClair, kSombre}, {0, r.minY()}, {0, r.maxY()}); };
  const double turn = -35 * M_PI / 180;
  // 1 body
  Rect body{c.x - 0.275 * S, c.y - 0.225 * S, 0.55 * S, 0.45 * S};
  p.fill(Path::roundedRect(body, 0.12 * S, CornerStyle::continuous), can(body));
  // 2 spout
  {
    Point at{c.x + 0.42 * S, c.y - 0.12 * S};
    Rect spout{at.x - 0.275 * S, at.y - 0.04 * S, 0.55 * S, 0.08 * S};
    auto r = p.rotate(turn, at);
    p.fill(Path::capsule(spout), can(spout));
  }
  // 3 rose
  {
    Point at{c.x + 0.66 * S, c.y - 0.28 * S};
    auto r = p.rotate(turn, at);
    p.fill(Path::ellipse({at.x - 0.05 * S, at.y - 0.08 * S, 0.1 * S, 0.16 * S}), kSombre);
  }
  // 4 handle: the upper half of a circle 0.4 S across
  {
    // With control points at this share of the radius, one cubic closely follows a quarter circle.
    constexpr double k = 0.5522847498;
    const double rr = 0.2 * S;
    const Point o{c.x, c.y - 0.2 * S};
    Path arc;
    arc.moveTo({o.x - rr, o.y});
    arc.cubicTo({o.x - rr, o.y - k * rr}, {o.x - k * rr, o.y - rr}, {o.x, o.y - rr});
    arc.cubicTo({o.x + k * rr, o.y - rr}, {o.x + rr, o.y - k * rr}, {o.x + rr, o.y});
    p.stroke(arc, kSombre, 0.06 * S);
  }
  // 5 highlight
  p.fill(Path::capsule({c.x - 0.16 * S - 0.04 * S, c.y - 0.15 * S, 0.08 * S, 0.3 * S}), Color::white(0.35));
}

}  // namespace brim

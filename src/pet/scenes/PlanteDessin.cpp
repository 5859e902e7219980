/*
 * Splits the plant into pose(), which turns growth, clock and pull into plain measurements, and
 * draw(), which lays them out from the bottom centre of the frame. Growth is clamped and
 * non-finite clock, sway or pull values count as zero, while an unusable size draws nothing.
 */
#include "pet/scenes/PlanteDessin.h"

#include "base/Numbers.h"
#include "pet/scenes/M.h"
#include "ui/Color.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace brim {

using namespace ui;

namespace {

constexpr Color kStemGreen = Color::rgb(0.33, 0.68, 0.33);
constexpr Color kLeafGreen = Color::rgb(0.52, 0.82, 0.40);
constexpr Color kSeedMound = Color::rgb(0.40, 0.28, 0.20);


}  // namespace

PlanteDessin::Pose PlanteDessin::pose() const {
  const double p = M::clamp(pousse), S = size;
  const double tr = finiteOr(tire, 0);
  Pose o;
  // A given balance replaces only the clock's part. The wobble depends on the pull itself, not on
  // time, so it stands still while the pull is held.
  o.sway = (balance ? finiteOr(*balance, 0) : balancement(finiteOr(t, 0))) + 10 * tr * std::sin(60 * tr);
  if (p < kSemis) {
    o.semis = true;
    o.spot = {0.3 * S, 0.1 * S};
    return o;
  }
  // For p = 0.5 and S = 100 the stem is 6 by 35, with two leaves of 21 by 11 opened by 40°.
  o.tige = {0.06 * S, (0.15 + 0.4 * p) * S};
  o.feuilles = p > kFeuilles ? 4 : 2;
  o.feuille = {(0.12 + 0.18 * p) * S, (0.07 + 0.08 * p) * S};
  o.angleFeuille = 25 + 30 * p;
  o.decalage = {(0.06 + 0.08 * p) * S, -(0.1 + 0.2 * p) * S};
  o.etage = 0.14 * S;
  if (p > kFruit) {
    // The font size starts near 0.2 S just past the threshold and reaches 0.5 S when fully grown.
    o.fruit = (0.2 + 0.3 * M::seg(p, kFruit, 1)) * S;
    o.leveFruit = (0.08 + 0.15 * tr) * S;
  }
  return o;
}

void PlanteDessin::draw(Painter& p, Point centre) const {
  if (!std::isfinite(size) || !(size > 0)) return;
  const Pose o = pose();
  const Point b{centre.x, centre.y + size / 2};  // every layer stands on the bottom centre
  if (o.semis) {
    p.fill(Path::ellipse({b.x - o.spot.width / 2, b.y - o.spot.height, o.spot.width, o.spot.height}), kSeedMound);
    return;
  }
  const double a = radians(o.sway);
  {
    auto turn = p.rotate(a, b);
    p.fill(Path::capsule({b.x - o.tige.width / 2, b.y - o.tige.height, o.tige.width, o.tige.height}), kStemGreen);
  }
  const Size L = o.feuille;
  for (int i = 0; i < o.feuilles; ++i) {
    // Even indices go left and odd ones right, while k counts the pairs upwards: leaf 3 is the
    // upper right one.
    const int s = i % 2 == 0 ? -1 : 1;
    const int k = i / 2;
    const Point off{s * o.decalage.x, o.decalage.y - k * o.etage};
    auto move = p.translate(off.x, off.y);
    // Turned about its inner end: the left end for a right leaf.
    Rect leaf{b.x - L.width / 2, b.y - L.height, L.width, L.height};
    Point inner{s > 0 ? leaf.minX() : leaf.maxX(), leaf.midY()};
    // Only the opening angle is mirrored; the sway is added unmirrored so both sides lean the same
    // way. At 40° and a sway of 3° they turn by -37° and 43°.
    auto turn = p.rotate(radians(s * o.angleFeuille + o.sway), inner);
    p.fill(Path::ellipse(leaf), LinearGradient::even({kLeafGreen, kStemGreen}, {0, leaf.minY()}, {0, leaf.maxY()}));
  }
  if (o.fruit > 0) {
    TextStyle style{Font::system(o.fruit)};
    Size m = p.measureText(emoji, style);
    Point c{b.x, b.y - m.height / 2 - o.leveFruit};
    auto turn = p.rotate(a, c);
    auto at = p.translate(c.x, c.y);
    // A colour emoji drawn at a new angle is decoded again from the font
    // at each frame of the sway: it is kept upright as a picture, which
    // the sway turns.
    char key[160];
    const int n = std::snprintf(key, sizeof key, "plante|fruit|%.4f|%s", o.fruit, emoji.c_str());
    // snprintf returns the length it needed, so this detects a truncated key. Two long strings
    // could otherwise share one picture; such a fruit is drawn directly instead.
    if (n > 0 && n < int(sizeof key))
      p.cached(std::string_view(key, std::size_t(n)), {-m.width / 2 - 1, -m.height / 2 - 1, m.width + 2, m.height + 2},
               [&](Painter& q) { q.text(emoji, style, {0, 0}, UnitPoint::center()); });
    else
      p.text(emoji, style, {0, 0}, UnitPoint::center());
  }
}

}  // namespace brim

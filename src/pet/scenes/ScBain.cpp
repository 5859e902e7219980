/*
 * Paints one frame of the bath for a given t. pose() turns t, w and h into positions, moods and
 * flags, and draw() hands that result to the painting helpers from back to front. The tub is split
 * into a far part and a near part, so that the pet and the foam, painted between them, appear to
 * sit inside it. Nothing is stored between frames: the variety among bubbles and foam comes from
 * M::r, called with the item's index and a fixed number.
 */
#include "pet/scenes/ScBain.h"

#include "base/Numbers.h"
#include "pet/scenes/Etincelles.h"
#include "pet/scenes/Gouttes.h"
#include "pet/scenes/M.h"
#include "pet/scenes/Ombre.h"

#include <cmath>

namespace brim {

using namespace ui;

// The control points at 0.8 * maxY() are measured from y = 0 and not from the rectangle's top, so
// they lie at four fifths of the height only when r starts at y = 0, as it does in
// baignoireDevant().
Path BaignoireForme::path(Rect r) {
  const double W = r.width;
  Path p;
  p.moveTo({r.minX(), r.minY()})
      .lineTo({r.maxX(), r.minY()})
      .cubicTo({r.maxX(), 0.8 * r.maxY()}, {r.maxX() - 0.05 * W, r.maxY()}, {r.maxX() - 0.18 * W, r.maxY()})
      .lineTo({r.minX() + 0.18 * W, r.maxY()})
      .cubicTo({r.minX() + 0.05 * W, r.maxY()}, {r.minX(), 0.8 * r.maxY()}, {r.minX(), r.minY()})
      .close();
  return p;
}

ScBain::Pose ScBain::pose() const {
  Pose o;
  o.cx = 0.5 * w;
  o.sol = 0.74 * h;
  o.tw = 0.42 * w;
  o.th = 0.16 * w;
  // The tub hangs from the waterline with height th, so its bottom ends 0.05 * th above the floor.
  // With w = 300, th is 48 and the gap is 2.4 points, which the feet bridge.
  o.eau = o.sol - 1.05 * o.th;
  o.taille = 0.15 * w;
  o.bain = {o.cx - 0.08 * o.tw, o.eau + 0.18 * o.taille};
  o.sortie = {0.82 * w, o.sol};
  // The hop in and the hop out. Their limits come back as bare numbers in dedans, in the choice of
  // pied, in the squash and in bulle(), so a change of timing has to be made in all these places.
  const double entree = M::seg(t, 0.65, 1.3), sortie = M::seg(t, 4.8, 5.4);
  o.dedans = 1.3 <= t && t < 4.8;
  o.accroupi = (0.4 < t && t < 0.65) ? std::sin(M_PI * M::seg(t, 0.4, 0.65)) : 0;
  o.secoue = t > 5.4 ? std::sin(30 * (t - 5.4)) * std::exp(-2.6 * (t - 5.4)) : 0;
  o.ombre = !o.dedans;

  const Point depart{0.17 * w, o.sol};
  Point pied;
  if (!(t >= 0.65))
    pied = depart;
  else if (t < 1.3)
    pied = M::arc(depart, o.bain, 0.22 * h, entree);
  else if (t < 4.8)
    pied = {o.bain.x + 0.05 * o.tw * std::sin(2.2 * t), o.bain.y + 0.03 * o.taille * std::sin(3.1 * t)};
  else
    pied = M::arc(o.bain, o.sortie, 0.22 * h, sortie);

  Acteur& a = o.acteur;
  a.size = o.taille;
  a.pied = pied;
  if (o.dedans)
    a.mood = Boule::Mood::happy;
  else if (t > 5.4)
    a.mood = Boule::Mood::dizzy;
  else if (!(t >= 0.65))
    a.mood = Boule::Mood::curious;
  else
    a.mood = Boule::Mood::excited;
  a.arms = o.dedans && int(std::floor(2 * t)) % 2 == 1 ? Boule::Arms::wave : Boule::Arms::up;
  a.look = !(t >= 0.65) ? Size{1, 0} : Size{0.6 * std::sin(1.3 * t), 0};
  a.squash = 0.6 * o.accroupi - (0.65 < t && t < 1.3 ? 0.3 : 0) + (5.4 < t && t < 5.6 ? 0.4 : 0);
  a.tilt = o.dedans ? 5 * std::sin(2.2 * t) : 22 * o.secoue;
  if (t >= 4.8) a.accessoire = accessoire;
  a.sale = !(t > 3.2);
  return o;
}

double ScBain::bulle(int i) const {
  if (!(1.3 < t && t < 5.2)) return -1;
  // Gives the bubbles different periods and starting phases, so they do not rise in step. If M::r
  // gave 0.5 and 0.25, the period would be 2.1 s and the progress at t = 2.3 would be (1 + 0.525)
  // / 2.1, about 0.73.
  const double period = 1.6 + M::r(i, 2);
  const double p = std::fmod(t - 1.3 + M::r(i, 3) * period, period) / period;
  return p > 0 ? p : -1;
}

void ScBain::baignoireFond(Painter& p, const Pose& o) const {
  const double tw = o.tw;
  // The opening's half height, 0.16 * tw, equals ry in baignoireDevant(); the two must change
  // together, or the far and near rims no longer form one ellipse.
  p.fill(Path::ellipse({o.cx - tw / 2, o.eau - 0.16 * tw, tw, 0.32 * tw}), Color::rgb(0.97, 0.97, 0.97));
  const Rect water{o.cx - 0.45 * tw, o.eau + 0.02 * tw - 0.12 * tw, 0.9 * tw, 0.24 * tw};
  p.fill(Path::ellipse(water), LinearGradient::even({Color::rgb(0.55, 0.82, 0.95), Color::rgb(0.35, 0.66, 0.86)},
                                                    {0, water.minY()}, {0, water.maxY()}));
  for (int i = 0; i < 3; ++i) {
    const Point c{o.cx - 0.25 * tw + 0.22 * tw * i + 4 * std::sin(2 * t + i), o.eau + 0.02 * tw + 4 * (i % 2)};
    p.fill(Path::capsule({c.x - 0.06 * tw, c.y - 0.75, 0.12 * tw, 1.5}), Color::white(0.5));
  }
}

void ScBain::canard(Painter& p, const Pose& o, bool devant) const {
  const double a = angleCanard();
  // draw() calls this twice, before the pet and after the tub's front, and this test lets exactly
  // one call through. On the near half sin(a) is positive, which also moves the duckling down and
  // enlarges it.
  if ((std::sin(a) > 0) != devant) return;
  const double size = o.tw * (0.15 + 0.03 * std::sin(a));
  const Point c{o.cx + 0.32 * o.tw * std::cos(a), o.eau + 0.07 * o.tw * std::sin(a) - 0.04 * o.tw + 1.5 * std::sin(5 * t)};
  auto flip = p.scale(std::cos(a) > 0 ? -1 : 1, 1, c);
  p.text("🐥", TextStyle{Font::system(size)}, c, UnitPoint::center());
}

void ScBain::mousse(Painter& p, const Pose& o) const {
  for (int i = 0; i < 9; ++i) {
    const double d = o.tw * (0.09 + 0.06 * M::r(i, 5));
    const Point c{o.cx - 0.38 * o.tw + 0.095 * o.tw * i, o.eau + 0.03 * o.tw + 1.5 * std::sin(3 * t + i) - 3 * (i % 2)};
    p.fill(Path::circle(c, d / 2), Color::white());
    p.stroke(Path::circle(c, d / 2 - 0.4), Color::rgb(0.8, 0.9, 0.97), 0.8);
  }
}

void ScBain::baignoireDevant(Painter& p, const Pose& o) const {
  const double tw = o.tw, th = o.th;
  for (int side : {-1, 1}) {
    const Point c{o.cx + 0.36 * tw * side, o.sol - 0.1 * th};
    const Rect foot{c.x - 0.035 * tw, c.y - 0.16 * th, 0.07 * tw, 0.32 * th};
    auto turn = p.rotate(radians(side * 15), c);
    p.fill(Path::capsule(foot), LinearGradient::even({Color::rgb(1.0, 0.85, 0.45), Color::rgb(0.8, 0.6, 0.25)},
                                                     {0, foot.minY()}, {0, foot.maxY()}));
  }
  {
    auto at = p.translate(o.cx - tw / 2, o.eau);
    const Path body = BaignoireForme::path({0, 0, tw, th});
    p.fill(body, LinearGradient::even({Color::white(), Color::rgb(0.84, 0.9, 0.94)}, {0, 0}, {0, th}));
    p.stroke(body, Color::white(), 1);
    p.fill(Path::capsule({0.12 * tw, 0.22 * th, 0.25 * tw, 0.1 * th}), Color::white(0.9));
  }
  // The near half of the rim: from the right end through the bottom.
  constexpr double k = 0.5522847498;
  const double rx = tw / 2, ry = 0.16 * tw;
  Path rim;
  rim.moveTo({o.cx + rx, o.eau})
      .cubicTo({o.cx + rx, o.eau + k * ry}, {o.cx + k * rx, o.eau + ry}, {o.cx, o.eau + ry})
      .cubicTo({o.cx - k * rx, o.eau + ry}, {o.cx - rx, o.eau + k * ry}, {o.cx - rx, o.eau});
  p.stroke(rim, Color::rgb(0.98, 0.98, 0.98), 0.04 * tw);
}

void ScBain::bulles(Painter& p, const Pose& o) const {
  for (int i = 0; i < 10; ++i) {
    const double pr = bulle(i);
    if (pr < 0) continue;
    // In the last 15 % of its rise the bubble swells as it fades: at pr = 0.925 it is 1.3 times as
    // large and half as opaque.
    const double growth = pr > 0.85 ? 1 + 4 * (pr - 0.85) : 1;
    const double d = o.tw * (0.04 + 0.05 * M::r(i, 4)) * growth;
    const Point c{o.cx - 0.35 * o.tw + 0.7 * o.tw * M::r(i, 6) + 3 * std::sin(4 * t + i), o.eau - 0.4 * h * pr};
    // The fade goes into the colours: the highlight lies within the disc, so
    // no group is needed.
    const double a = pr > 0.85 ? (1 - pr) / 0.15 : 1;
    p.fill(Path::circle(c, d / 2), RadialGradient{{{0, Color::white(0.1 * a)}, {1, Color::white(0.6 * a)}}, c, 0, d});
    p.fill(Path::circle({c.x - 0.18 * d, c.y - 0.18 * d}, 0.125 * d), Color::white(0.9 * a));
  }
}

void ScBain::draw(Painter& p) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  const Pose o = pose();
  Ombre{o.cx, o.sol + 2, 1.05 * o.tw}.draw(p);
  if (o.ombre) Ombre{o.acteur.pied.x, o.sol + 2, 0.8 * o.taille, 0.25}.draw(p);
  baignoireFond(p, o);
  canard(p, o, false);
  o.acteur.draw(p);
  mousse(p, o);
  baignoireDevant(p, o);
  canard(p, o, true);
  bulles(p, o);
  const Point pet{0.82 * w, o.sol - 0.6 * o.taille};
  Gouttes{t, 1.25, {o.cx - 0.08 * o.tw, o.eau}, 0.16 * w, 14}.draw(p);
  // Gouttes{}.couleur passes the default colour on, because the positional values after it have to
  // be given here.
  Gouttes{t, 5.45, pet, 0.12 * w, 16, Gouttes{}.couleur, 0.8, -M_PI / 2, 5.5}.draw(p);
  Gouttes{t, 5.75, pet, 0.1 * w, 12, Gouttes{}.couleur, 0.8, -M_PI / 2, 5.5}.draw(p);
  Etincelles{t, 6.0, pet, 0.9 * o.taille, 8, Color::white()}.draw(p);
}

}  // namespace brim

/*
 * Paints one frame of the cooking from t, the ingredients and plat. pose() settles the timing and
 * the layout, built on the floor line F, the pot's centre X and its rim height Y. draw() layers
 * the parts so that the soup and the far half of the spoon's path lie behind the pot's body and
 * the near half in front. The looping helpers for flames, bubbles, spoon and steam read t
 * themselves, so they need no state from earlier frames. After 4.3 s the reveal is painted over
 * the rest, in a form that depends on whether plat equals kRate.
 */
#include "pet/scenes/ScCuisine.h"

#include "base/Numbers.h"
#include "pet/scenes/Etincelles.h"
#include "pet/scenes/Goutte.h"
#include "pet/scenes/Gouttes.h"
#include "pet/scenes/M.h"
#include "pet/scenes/Ombre.h"
#include "pet/scenes/Rayons.h"
#include "pet/scenes/Tourne.h"

#include <algorithm>
#include <cmath>

namespace brim {

using namespace ui;

namespace {

Color grey(double v, double a = 1) { return Color::rgb(v, v, v, a); }

LinearGradient vertical(Color top, Color bottom, Rect r) {
  return LinearGradient::even({top, bottom}, {0, r.minY()}, {0, r.maxY()});
}

}  // namespace

Color ScCuisine::soupe() const {
  const double k = M::seg(t, 0.6, 2.6);
  return Color::rgb(M::lerp(0.6, 1, k), M::lerp(0.75, 0.6, k), M::lerp(0.9, 0.3, k));
}

// While stirring, the spoon turns 7 radians a second, a little over two turns by 4.3 s. The
// resting angle 0.6 has a positive sine, which puts the spoon in front of the pot.
double ScCuisine::angleCuillere() const { return (2.4 < t && t < 4.3) ? (t - 2.4) * 7 : 0.6; }

ScCuisine::Pose ScCuisine::pose() const {
  Pose o;
  o.F = 0.74 * h;
  o.X = 0.6 * w;
  o.pw = 0.27 * w;
  o.S = 0.15 * w;
  // The stove's top is at F - 0.2 * h, thus 0.42 * pw below Y. The pot's body ends at Y + 0.445 *
  // pw, so it overlaps the stove by 0.025 * pw and no gap shows.
  o.Y = o.F - 0.2 * h - 0.42 * o.pw;
  o.R = M::spring(M::seg(t, 4.3, 5.0));
  o.revele = t > 4.3;
  o.rate = plat == kRate;
  o.soupe = soupe();
  o.cuillere = angleCuillere();
  o.cuillereDevant = std::sin(o.cuillere) > 0;
  o.items = std::min<int>(kMax, int(ingredients.size()));
  for (int i = 0; i < o.items; ++i) {
    // One ingredient at a time is in the air: the flights last 0.6 s and start 0.65 s apart, the
    // third ending at 2.5 s, before the pet turns to the pot at 2.6.
    const double s = 0.6 + 0.65 * i;
    const double k = M::seg(t, s, s + 0.6);
    Vol& v = o.vols[i];
    v.visible = k > 0 && k < 1;
    v.angle = 420 * k;
    v.at = M::arc({0.1 * w, o.F - 0.45 * h}, {o.X, o.Y}, 0.18 * h, k);
  }
  const bool fin = t > 4.4, tourne = t >= 2.6;
  Acteur& a = o.acteur;
  a.mood = fin ? (o.rate ? Boule::Mood::dizzy : Boule::Mood::excited) : tourne ? Boule::Mood::happy : Boule::Mood::curious;
  a.arms = fin ? Boule::Arms::up : Boule::Arms::hug;
  a.look = tourne ? Size{0.8, 0.3} : Size{-0.7, -0.5};
  a.size = o.S;
  a.pied = {0.27 * w, o.F};
  a.squash = fin ? -0.2 * std::sin(12 * (t - 4.4)) * std::exp(-3 * (t - 4.4)) : 0;
  a.tilt = (2.6 < t && t < 4.3) ? 4 * std::sin(9 * t) : 0;
  a.accessoire = "toque";
  return o;
}

void ScCuisine::flammes(Painter& p, double x, double y, double pw) const {
  for (int i = 0; i < 4; ++i) {
    const double f = 0.7 + 0.3 * std::sin(18 * t + 2.1 * i);
    const double fw = 0.12 * pw, fh = 0.22 * pw * f;
    // Centre and height both scale with f, so the flame's foot stays near y while its tip leaps:
    // at f = 1 it spans y - 0.19 * pw to y + 0.03 * pw.
    const Point c{x - 0.27 * pw + 0.18 * pw * i, y - 0.08 * pw * f};
    const Rect r{c.x - fw / 2, c.y - fh / 2, fw, fh};
    p.fill(Goutte::path(r), vertical(Color::rgb(1, 0.85, 0.3), Color::rgb(1, 0.4, 0.2), r));
  }
}

void ScCuisine::blups(Painter& p, double x, double y, double pw) const {
  if (!(t > 0.8)) return;
  for (int i = 0; i < 5; ++i) {
    const double P = 0.7 + 0.5 * M::r(i, 1);
    // Each ring has its own period and offset. It has faded out by the time phi wraps from 1 to 0,
    // so the restart does not show as a jump.
    const double phi = std::fmod(t + M::r(i, 2), P) / P;
    const double d = 0.08 * pw * (0.5 + phi);
    const Point c{x - 0.3 * pw + 0.6 * pw * M::r(i, 3), y + 0.1 * pw * (M::r(i, 4) - 0.5)};
    p.stroke(Path::circle(c, d / 2), Color::white(0.7 * (1 - phi)), 1);
  }
}

void ScCuisine::cuillere(Painter& p, double x, double haut, double pw, bool devant) const {
  const double a = angleCuillere();
  if ((std::sin(a) > 0) != devant) return;
  const Point c{x + std::cos(a) * 0.28 * pw, haut - 0.32 * pw + std::sin(a) * 0.06 * pw};
  const Rect r{c.x - 0.03 * pw, c.y - 0.375 * pw, 0.06 * pw, 0.75 * pw};
  // Turns about the lower end, so that end keeps to its small ellipse while the handle leans
  // between -37 and -13 degrees.
  auto turn = p.rotate(radians(std::cos(a) * 12 - 25), {c.x, r.maxY()});
  p.fill(Path::capsule(r), vertical(Color::rgb(0.85, 0.65, 0.42), Color::rgb(0.65, 0.46, 0.3), r));
}

void ScCuisine::vapeur(Painter& p, double x, double haut, double pw) const {
  if (!(1 < t && t < 4.4)) return;
  for (int i = 0; i < 4; ++i) {
    // The period of 1.8 s is four times the offset of 0.45 s, so the four puffs are evenly spread
    // along the rise.
    const double phi = std::fmod(t + 0.45 * i, 1.8) / 1.8;
    const double d = pw * (0.12 + 0.25 * phi);
    const Point c{x - 0.2 * pw + 0.14 * pw * i + 0.08 * pw * std::sin(6 * phi + i), haut - phi * 0.38 * h};
    // A disc blurred by 2 points, as a gradient: no blurred group per puff.
    const double a = 0.55 * (1 - phi) * M::seg(t, 1, 2), r = d / 2, soft = 2;
    // For r = 10 the gradient is full up to 8 and gone at 12, so the soft edge is centred on the
    // disc's own; max() covers puffs with r below soft.
    const double inner = std::max(0.0, r - soft) / (r + soft);
    p.fill(Path::circle(c, r + soft),
           RadialGradient{{{0, Color::white(a)}, {inner, Color::white(a)}, {1, Color::white(0)}}, c, 0, r + soft});
  }
}

void ScCuisine::draw(Painter& p) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  const Pose o = pose();
  const double X = o.X, Y = o.Y, pw = o.pw, F = o.F;
  // 1 shadow, 2 stove with its knobs
  Ombre{X, F + 2, 1.4 * pw}.draw(p);
  const Rect stove{X - 0.625 * pw, F - 0.2 * h, 1.25 * pw, 0.2 * h};
  p.fill(Path::roundedRect(stove, 4), vertical(grey(0.95), grey(0.75), stove));
  for (int s : {-1, 1})
    p.fill(Path::circle({X + s * 0.16 * pw, stove.midY() - 2}, 0.06 * pw), grey(0.35));
  // 3 flames, 4 inside, 5 soup, 6 bubbles, 7 spoon behind
  flammes(p, X, F - 0.2 * h, pw);
  p.fill(Path::ellipse({X - pw / 2, Y - 0.15 * pw, pw, 0.3 * pw}), grey(0.2));
  p.fill(Path::ellipse({X - 0.43 * pw, Y + 0.03 * pw - 0.11 * pw, 0.86 * pw, 0.22 * pw}), o.soupe);
  blups(p, X, Y + 0.03 * pw, pw);
  cuillere(p, X, Y, pw, false);
  // 8 pot body with its highlight, 9 handles, 10 front rim, 11 spoon in front
  const Rect body{X - pw / 2, Y + 0.22 * pw - 0.225 * pw, pw, 0.45 * pw};
  p.fill(Path::roundedRect(body, 0.18 * pw, CornerStyle::continuous),
         vertical(Color::rgb(0.95, 0.45, 0.35), Color::rgb(0.7, 0.25, 0.22), body));
  p.fill(Path::capsule({body.x + 0.1 * pw, body.y + 0.08 * pw, 0.12 * pw, 0.3 * pw}), Color::white(0.35));
  for (int s : {-1, 1})
    p.fill(Path::capsule({X + 0.55 * pw * s - 0.08 * pw, Y + 0.1 * pw - 0.035 * pw, 0.16 * pw, 0.07 * pw}),
           Color::rgb(0.55, 0.2, 0.18));
  {
    constexpr double k = 0.5522847498;
    const double rx = pw / 2, ry = 0.15 * pw;
    Path rim;
    rim.moveTo({X + rx, Y})
        .cubicTo({X + rx, Y + k * ry}, {X + k * rx, Y + ry}, {X, Y + ry})
        .cubicTo({X - k * rx, Y + ry}, {X - rx, Y + k * ry}, {X - rx, Y});
    p.stroke(rim, Color::rgb(0.98, 0.55, 0.45), 0.04 * pw);
  }
  cuillere(p, X, Y, pw, true);
  // 12 pet, 13 ingredients with their splashes, 14 steam
  o.acteur.draw(p);
  for (int i = 0; i < o.items; ++i) {
    const Vol& v = o.vols[i];
    if (v.visible && !ingredients[i].empty()) {
      auto turn = p.rotate(radians(std::fmod(v.angle, 360.0)), v.at);
      p.text(ingredients[i], TextStyle{Font::system(0.45 * o.S)}, v.at, UnitPoint::center());
    }
    // Kept outside the visibility test: its time lies 0.02 s before the end of the flight, after
    // which the ingredient no longer counts as visible.
    Gouttes{t, 0.6 + 0.65 * i + 0.58, {X, Y}, 0.08 * w, 7, Color::rgb(1, 0.75, 0.4), 0.5}.draw(p);
  }
  vapeur(p, X, Y, pw);
  // 15 reveal
  if (o.revele) {
    if (o.rate) {
      const double m = M::seg(t, 4.3, 5.6);
      for (int j = 0; j < 6; ++j) {
        const double d = pw * (0.3 + 0.5 * m);
        const Point c{X + (M::r(j, 1) - 0.5) * 1.2 * pw, Y - m * 0.3 * h - M::r(j, 2) * 0.4 * pw};
        p.fill(Path::circle(c, d / 2), grey(0.55, 0.7 * (1 - m)));
      }
    } else {
      Rayons{t}.draw(p, {X, Y - 0.22 * h}, 0.8 * o.R);
    }
    if (!plat.empty() && o.R > 0) {
      const Point c{X, Y - 0.22 * h * o.R};
      const TextStyle style{Font::system(0.75 * o.S)};
      const Size m = p.measureText(plat, style);
      const Rect box{c.x - m.width / 2, c.y - m.height / 2, m.width, m.height};
      // The turn's groups need only the dish's neighbourhood.
      const Rect near = box.grownBy(0.5 * m.width);
      auto local = p.clip(Path::rect(near));
      // R drives the turn, the size and the climb together. At R = 0.5 the dish is edge-on, half
      // size and 0.11 * h above Y; at 1 it faces us at full size, 0.22 * h above Y.
      tourne3D(p, (1 - o.R) * M_PI, {0, 1, 0}, box, UnitPoint::center(), 1, near,
               [&](Painter& g) {
                 auto grow = g.scale(o.R, o.R, c);
                 g.text(plat, style, c, UnitPoint::center());
               });
    }
    Etincelles{t, 4.6, {X, Y - 0.22 * h}, 0.8 * pw}.draw(p);
  }
}

}  // namespace brim

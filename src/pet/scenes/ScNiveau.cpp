/*
 * Paints one frame of the level-up celebration. pose() maps t to scales, angles and shifts, and
 * draw() uses them from back to front: rays, medal, name, pet, confetti. medaille() paints the
 * medal flat and at full size, while draw() wraps the pop and the spin around it. The glint starts
 * its pass at 2.2 s, when the spin has ended.
 */
#include "pet/scenes/ScNiveau.h"

#include "pet/scenes/Confettis.h"
#include "pet/scenes/M.h"
#include "pet/scenes/Rayons.h"
#include "pet/scenes/Tourne.h"

#include <cmath>

namespace brim {

using namespace ui;

ScNiveau::Pose ScNiveau::pose() const {
  Pose o;
  o.cx = 0.5 * w;
  o.my = 0.3 * h;
  o.y0 = 0.74 * h;
  o.s = 0.16 * w;
  o.pop = M::spring(M::seg(t, 0.3, 1.0));
  // Counts down from two full turns to 0, so the medal ends facing us.
  o.spin = 720 * (1 - M::easeOut(M::seg(t, 0.3, 2.2)));
  // Each hop takes pi / 6, about 0.52 s, and the height decays from one to the next.
  o.hop = t > 2.2 ? std::fabs(std::sin(6 * (t - 2.2))) * std::exp(-0.8 * (t - 2.2)) : 0;
  o.rayons = 0.9 * M::seg(t, 0.8, 1.6);
  o.echelleNom = M::spring(M::seg(t, 1.6, 2.2));
  o.reflet = o.s * M::lerp(-1, 1, M::seg(t, 2.2, 2.9));
  Acteur& a = o.acteur;
  a.mood = Boule::Mood::excited;
  a.arms = Boule::Arms::up;
  a.size = o.s;
  a.pied = {o.cx, o.y0 - o.hop * 0.08 * h};
  a.squash = (o.hop < 0.1 && t > 2.2) ? 0.3 : -0.1 * o.hop;
  a.accessoire = accessoire;
  return o;
}

void ScNiveau::medaille(Painter& p, const Pose& o) const {
  const double s = o.s, d = 0.95 * s;
  const Point c{o.cx, o.my};
  const Rect box{c.x - d / 2, c.y - d / 2, d, d};
  // The face, its ring, the emblem.
  p.fill(Path::ellipse(box), LinearGradient::even({Color::rgb(1, 0.9, 0.5), Color::rgb(0.88, 0.62, 0.2)},
                                                  {box.minX(), box.minY()}, {box.maxX(), box.maxY()}));
  // The inset is 0.06 * s of margin plus half the line width, so the stroke's outer edge lies 0.06
  // * s inside the medal.
  const Rect ring = box.insetBy(0.06 * s + 0.025 * s, 0.06 * s + 0.025 * s);
  p.stroke(Path::ellipse(ring), Color::rgb(1, 0.95, 0.7), 0.05 * s);
  p.text("🩺", TextStyle{Font::system(0.4 * s)}, c, UnitPoint::center());
  // The glint: a slanted band crossing the emblem, cut to a small disc.
  if (std::fabs(o.reflet) < 0.3 * s) {
    // Set before the shift, so the disc stays put while the band moves. Band and disc each reach
    // 0.125 * s from centre to edge, so beyond a shift of 0.3 * s they no longer meet and the test
    // above skips the work.
    auto cut = p.clip(Path::circle(c, 0.125 * s));
    auto shift = p.translate(o.reflet, 0);
    auto slant = p.rotate(25 * M_PI / 180, c);
    const Rect band{c.x - 0.125 * s, box.minY(), 0.25 * s, d};
    p.fill(Path::rect(band), LinearGradient::even({Color::white(0), Color::white(0.7), Color::white(0)},
                                                  {band.minX(), 0}, {band.maxX(), 0}));
  }
}

void ScNiveau::draw(Painter& p) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  const Pose o = pose();
  // 1 ray burst
  if (o.rayons > 0) {
    auto glow = p.opacity(o.rayons);
    Rayons{t}.draw(p, {o.cx, o.my});
  }
  // 2 medal: popped, spinning about its vertical axis
  if (o.pop > 0) {
    const double d = 0.95 * o.s;
    const Rect box{o.cx - d / 2, o.my - d / 2, d, d};
    // The turn's groups need only the medal's neighbourhood.
    const Rect near = box.grownBy(0.3 * d);
    auto local = p.clip(Path::rect(near));
    auto grow = p.scale(o.pop, o.pop, {o.cx, o.my});
    tourne3D(p, o.spin * M_PI / 180, {0, 1, 0}, box, UnitPoint::center(), 0.5, near,
             [&](Painter& g) { medaille(g, o); });
  }
  // 3 the level's name with its hard shadow
  if (!nom.empty() && o.echelleNom > 0) {
    const Point at{o.cx, o.my + 0.72 * o.s};
    TextStyle style{Font::system(0.065 * w, Font::heavy).withRounded(), Color::white()};
    style.lineLimit = 0;
    style.alignment = TextAlignment::center;
    // Grows about the text's own centre, so the name does not drift as it springs up.
    auto grow = p.scale(o.echelleNom, o.echelleNom, at);
    auto hard = p.shadow(Color::rgb(0.3, 0.15, 0.5, 0.8), 0, {0, 2});
    p.text(nom, style, at, UnitPoint::center(), w);
  }
  // 4 pet, 5 confetti
  o.acteur.draw(p);
  Confettis{t, 1.0, w, h}.draw(p);
}

}  // namespace brim

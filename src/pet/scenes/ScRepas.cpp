/*
 * Computes and paints a meal in which three timed bites drive nearly everything. pose() loops over
 * the bite times and gathers progress, chewing, holes and crumbs; the dish's scale and the pet's
 * lean and squash are then derived from those sums, so the loop has to come first. draw() takes
 * one Pose and paints from the table up to the hearts, keeping no state.
 */
#include "pet/scenes/ScRepas.h"

#include "pet/scenes/M.h"
#include "pet/scenes/Ombre.h"

#include <algorithm>
#include <cmath>

namespace brim {

using namespace ui;

ScRepas::Pose ScRepas::pose() const {
  Pose o;
  o.F = 0.74 * h;
  o.T = 0.62 * w;
  o.S = 0.17 * w;
  const double S = o.S;
  o.A = M::spring(M::seg(t, 0.1, 0.8));
  for (int i = 0; i < 3; ++i) {
    const double p = M::seg(t, kBouchees[i], kBouchees[i] + 0.25);
    o.E += p;
    // Each bite lasts 0.25 and the starts are 0.7 apart, so the pulses do not overlap and C peaks
    // at 1 in mid-bite.
    if (p > 0 && p < 1) o.C += std::sin(M_PI * p);
    // Relies on the bite times being in ascending order: the last bite begun sets the count.
    if (p > 0) o.trous = i + 1;
    o.trou[i] = {-0.22 * S + 0.06 * S * i, -0.1 * S + 0.08 * S * i};
    o.miettes[i] = Gouttes{t, kBouchees[i] + 0.12, {o.T - 0.06 * w, o.F - 0.28 * h}, 0.07 * w, 6,
                           Color::rgb(0.9, 0.7, 0.4), 0.6, 0.75 * M_PI, 1.5};
  }
  o.diametreTrou = 0.3 * S;
  o.assiette = {o.T + 0.5 * w * (1 - o.A), o.F - 0.18 * h};
  o.mets = {o.assiette.x, o.assiette.y - 0.18 * S};
  // Halfway through the second bite E is 1.5 and the scale 0.55; after the third it rests at about
  // 0.1, not 0.
  o.echelleMets = std::max(0.0, 1 - 0.3 * o.E);

  const bool amour = t > 3;
  Acteur& a = o.acteur;
  a.mood = amour ? Boule::Mood::love : o.C > 0.1 ? Boule::Mood::excited : Boule::Mood::happy;
  a.arms = amour ? Boule::Arms::hug : Boule::Arms::rest;
  a.look = {1, 0.3};
  a.size = S;
  a.pied = {0.36 * w + 0.05 * w * o.C, o.F};
  a.squash = 0.3 * o.C + (amour ? -0.12 * std::sin(10 * (t - 3)) * std::exp(-3 * (t - 3)) : 0);
  a.tilt = 10 * o.C;
  a.accessoire = accessoire;

  for (int j = 0; j < 4; ++j) {
    // The hearts start 0.15 apart but share the end at 4.2, so later ones rise faster: the first
    // takes 1.2, the last 0.75.
    const double k = M::seg(t, 3 + 0.15 * j, 4.2);
    Coeur& c = o.coeurs[j];
    c.visible = k > 0 && k < 1;
    c.at = {0.36 * w + (j - 2) * 0.3 * S + 4 * std::sin(8 * k + j), o.F - 1.1 * S - 0.3 * h * k};
    c.opacite = 1 - k;
  }
  return o;
}

void ScRepas::draw(Painter& p) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  const Pose o = pose();
  // 1 table shadow, 2 leg, 3 top
  Ombre{o.T, o.F + 2, 0.28 * w}.draw(p);
  p.fill(Path::roundedRect({o.T - 0.0125 * w, o.F - 0.16 * h, 0.025 * w, 0.16 * h}, 3), Color::rgb(0.6, 0.42, 0.3));
  const Rect top{o.T - 0.15 * w, o.F - 0.16 * h - 0.04 * w, 0.3 * w, 0.08 * w};
  p.fill(Path::ellipse(top),
         LinearGradient::even({Color::rgb(0.75, 0.55, 0.38), Color::rgb(0.62, 0.44, 0.3)}, {0, top.minY()}, {0, top.maxY()}));
  // 4 plate, ring and the bitten dish
  const Point c = o.assiette;
  p.fill(Path::ellipse({c.x - 0.1 * w, c.y - 0.0275 * w, 0.2 * w, 0.055 * w}), Color::white());
  p.stroke(Path::ellipse({c.x - 0.07 * w, c.y - 0.0175 * w, 0.14 * w, 0.035 * w}), Color::rgb(0.85, 0.85, 0.85), 1);
  if (!plat.empty() && o.echelleMets > 0) {
    // Erasing must act on a group holding the dish alone; without this layer the holes would also
    // cut through the plate and table already painted.
    auto group = p.layer();
    {
      auto shrink = p.scale(o.echelleMets, o.echelleMets, o.mets);
      p.text(plat, TextStyle{Font::system(0.8 * o.S)}, o.mets, UnitPoint::center());
    }
    // The holes stay in the unscaled frame: they keep their size.
    for (int i = 0; i < o.trous; ++i)
      p.erase(Path::circle({o.mets.x + o.trou[i].x, o.mets.y + o.trou[i].y}, o.diametreTrou / 2));
  }
  // 5 crumbs, 6 pet, 7 hearts
  for (const Gouttes& g : o.miettes) g.draw(p);
  o.acteur.draw(p);
  const double side = 1.2 * 0.2 * o.S;
  for (const Coeur& h : o.coeurs)
    if (h.visible)
      p.symbol("heart.fill", {h.at.x - side / 2, h.at.y - side / 2, side, side}, Color::rgb(1, 0.45, 0.55, h.opacite));
}

}  // namespace brim

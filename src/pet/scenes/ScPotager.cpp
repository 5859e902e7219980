/*
 * Turns a scene time, a box size and a garden kind into positions and progress values, then paints
 * them. pose() does the timing and layout without touching the painter; draw() calls it once and
 * hands that same Pose to goutte(), so the parts of a frame agree. Nothing is kept between frames,
 * and the order of painting in draw() is the layering.
 */
#include "pet/scenes/ScPotager.h"

#include "base/Numbers.h"
#include "pet/scenes/Arrosoir.h"
#include "pet/scenes/Bac.h"
#include "pet/scenes/Etincelles.h"
#include "pet/scenes/Gouttes.h"
#include "pet/scenes/M.h"
#include "pet/scenes/PlanteDessin.h"

#include <cmath>

namespace brim {

using namespace ui;

ScPotager::Pose ScPotager::pose() const {
  Pose o;
  o.u = 0.15 * w;
  o.B = 0.34 * w;
  o.X = 0.6 * w;
  o.F = 0.74 * h;
  const double u = o.u, B = o.B, X = o.X, F = o.F;
  o.arrosoir = {0.28 * w + 0.62 * u, F - 0.62 * u};
  const bool planter = kind == SceneKind::planter, arroser = kind == SceneKind::arroser,
             recolter = kind == SceneKind::recolter;
  o.P = planter ? 0.35 * M::spring(M::seg(t, 1.6, 2.6)) : arroser ? 0.4 + 0.35 * M::ease(M::seg(t, 1.2, 3.2)) : 1;
  o.T = recolter ? M::seg(t, 0.7, 1.9) : 0;
  o.V = recolter ? M::seg(t, 1.9, 2.8) : 0;
  o.A = arroser ? M::seg(t, 1.2, 2.4) : 0;
  o.s = M::seg(t, 0.9, 1.5);
  // Rise times one minus fall: the can tips from 0.8 to 1.2 and rights itself from 3.0 to 3.4.
  // Drops need k above 0.8, a tilt beyond 28 of the 35 degrees used in draw().
  o.k = M::ease(M::seg(t, 0.8, 1.2)) * (1 - M::ease(M::seg(t, 3.0, 3.4)));

  o.plant = {X, F - 0.36 * B - 0.15 * u * o.T};
  o.graine = planter && o.s > 0 && o.s < 1;
  o.graineAt = M::arc({X - 0.35 * B, F - 0.9 * u}, {X, F - 0.2 * B}, 0.05 * h, o.s);
  o.bidon = arroser;
  o.gouttes = arroser && o.k > 0.8;
  o.vol = o.V > 0;
  o.volAt = M::arc({X, F - 0.35 * B}, {0.2 * w, F - 0.45 * u}, 0.3 * h, M::easeOut(o.V));
  o.panier = recolter;
  // The crop's flight ends at 2.8, and the basket's bounce, the harvest sparkles and the cheer are
  // timed from that same moment, so these numbers have to move together.
  o.echellePanier = 1 + 0.15 * std::sin(M_PI * M::seg(t, 2.8, 3.1));
  o.t0Etincelles = recolter ? 2.8 : 2.6;
  o.etincelles = {recolter ? 0.2 * w : X, F - 0.9 * u};

  const bool fete = t > 2.8, tire = o.T > 0;
  Acteur& a = o.acteur;
  a.mood = fete ? Boule::Mood::excited : tire ? Boule::Mood::worried : Boule::Mood::happy;
  a.arms = tire ? Boule::Arms::hug : fete ? Boule::Arms::up : Boule::Arms::rest;
  a.look = {1, 0.4};
  a.size = u;
  a.pied = {(arroser ? 0.28 * w : 0.38 * w) - 0.15 * u * o.T - 2 * std::sin(40 * o.T), F};
  a.squash = tire ? 0.25 : fete ? -0.15 * std::sin(12 * (t - 2.8)) * std::exp(-3 * (t - 2.8)) : 0;
  a.tilt = tire ? -12 + 4 * std::sin(50 * o.T) : 0;
  a.accessoire = accessoire;
  return o;
}

Point ScPotager::goutte(const Pose& o, int i) const {
  // Drops are a twelfth of a cycle apart and fall 2.4 times a second: at t = 1, drop 3 has 2.4 +
  // 0.25 = 2.65, so q = 0.65.
  double q = std::fmod(2.4 * t + i / 12.0, 1.0);
  if (q < 0) q += 1;  // before the start the stream still runs forwards
  return M::arc({o.arrosoir.x + 0.5 * o.u, o.arrosoir.y - 0.02 * o.u},
                {o.X - 0.15 * o.B + 0.35 * o.B * M::r(i, 1), o.F - 0.2 * o.B}, 2, q);
}

void ScPotager::draw(Painter& p) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  const Pose o = pose();
  const double u = o.u;
  // 1 box, 2 plant, 3 seed
  Bac{o.B, o.A}.draw(p, {o.X, o.F - 0.12 * o.B});
  // The standing plant goes as soon as V leaves 0, which is also when the flying copy starts, so
  // the crop is not shown twice.
  if (o.V == 0) PlanteDessin{plante, o.P, t, 0.55 * o.B, o.T}.draw(p, o.plant);
  if (o.graine) p.fill(Path::circle(o.graineAt, 0.05 * u), Color::rgb(0.5, 0.35, 0.2));
  // 4 can, tipping about its leading edge, 5 drops
  if (o.bidon) {
    const Arrosoir can{0.75 * u};
    const Size f = can.frame();
    // The rotation lasts as long as this variable, so it needs a name; it ends with the block and
    // leaves the drops below unturned.
    auto tip = p.rotate(radians(35 * o.k), {o.arrosoir.x - f.width / 2, o.arrosoir.y});
    can.draw(p, o.arrosoir);
  }
  if (o.gouttes)
    for (int i = 0; i < kGouttes; ++i) {
      const Point d = goutte(o, i);
      p.fill(Path::ellipse({d.x - 1.25, d.y - 2, 2.5, 4}), Color::rgb(0.55, 0.8, 0.98));
    }
  // 6 flying crop, 7 soil crumbs
  if (o.vol) {
    if (!plante.empty()) {
      auto turn = p.rotate(radians(std::fmod(540 * o.V, 360.0)), o.volAt);
      p.text(plante, TextStyle{Font::system(0.6 * u)}, o.volAt, UnitPoint::center());
    }
    Gouttes{t, 1.9, {o.X, o.F - 0.22 * o.B}, 0.12 * w, 12, Color::rgb(0.45, 0.32, 0.22), 0.7}.draw(p);
  }
  // 8 basket, bouncing about the area's bottom centre
  if (o.panier) {
    auto bounce = p.scale(o.echellePanier, o.echellePanier, {0.5 * w, h});
    p.text("🧺", TextStyle{Font::system(0.65 * u)}, {0.2 * w, o.F - 0.3 * u}, UnitPoint::center());
  }
  // 9 pet, 10 sparkles
  o.acteur.draw(p);
  Etincelles{t, o.t0Etincelles, o.etincelles, 0.8 * u}.draw(p);
}

}  // namespace brim

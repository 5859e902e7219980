#include "pet/scenes/SceneFrame.h"

#include "pet/scenes/M.h"
#include "pet/scenes/ScBain.h"
#include "pet/scenes/ScCourses.h"
#include "pet/scenes/ScCuisine.h"
#include "pet/scenes/ScNiveau.h"
#include "pet/scenes/ScPotager.h"
#include "pet/scenes/ScRepas.h"
#include "pet/scenes/Tourne.h"

#include <cmath>

namespace brim {

using namespace ui;

SceneFrame::Enveloppe SceneFrame::enveloppe() const {
  const double D = duree(spec.kind).count();
  Enveloppe v;
  v.c = M::spring(M::seg(t, 0, 0.55));
  v.e = M::ease(M::seg(t, D - 0.4, D));
  // Goes from 0.35 at the start to 1 once the spring has settled at 1, then down to 0.75 as the
  // exit completes.
  v.echelle = 0.35 + 0.65 * v.c - 0.25 * v.e;
  v.tilt = (1 - v.c) * 35;
  v.opacite = M::clamp(t / 0.15) * (1 - v.e);
  // A time past what sin can place (NaN, ±∞) holds the stage still.
  v.bob = std::isfinite(t) ? std::sin(1.6 * t) * w * 0.006 : 0;
  return v;
}

// Repeats the island position used in draw(); change both together, or callers will place things
// off the stage's centre.
Point SceneFrame::centreIlot() const { return {0.5 * w, 0.7 * h() + enveloppe().bob}; }

Ilot::Sol SceneFrame::sol(SceneKind kind) {
  switch (kind) {
    case SceneKind::courses: return Ilot::Sol::marche;
    case SceneKind::bain: return Ilot::Sol::bain;
    case SceneKind::cuisine: return Ilot::Sol::cuisine;
    case SceneKind::repas: return Ilot::Sol::salon;
    case SceneKind::planter:
    case SceneKind::arroser:
    case SceneKind::recolter: return Ilot::Sol::jardin;
    case SceneKind::niveau: return Ilot::Sol::fete;
  }
  // Reached only by a value outside the listed kinds. As the switch has no default, compilers that
  // check enum switches can point out a kind added later.
  return Ilot::Sol::marche;
}

const std::vector<std::string>& SceneFrame::articlesParDefaut() {
  static const std::vector<std::string> k{"🥕", "🥚", "🥛", "🧀", "🍫"};
  return k;
}
const std::vector<std::string>& SceneFrame::ingredientsParDefaut() {
  static const std::vector<std::string> k{"🥕", "🥔"};
  return k;
}
std::vector<std::string> SceneFrame::articles() const { return spec.emojis.empty() ? articlesParDefaut() : spec.emojis; }
std::vector<std::string> SceneFrame::ingredients() const {
  return spec.emojis.empty() ? ingredientsParDefaut() : spec.emojis;
}
// The fallback replaces an absent result only; a result that is present but empty is passed on as
// it is.
std::string SceneFrame::platCuisine() const { return spec.resultat.value_or("🥣"); }
// The emptiness check has to come before front(), which is undefined on an empty vector.
std::string SceneFrame::platRepas() const { return spec.emojis.empty() ? "🥞" : spec.emojis.front(); }
std::string SceneFrame::plante() const { return spec.emojis.empty() ? "🥕" : spec.emojis.front(); }
std::string SceneFrame::nomNiveau() const { return spec.resultat.value_or("Niveau suivant"); }

void SceneFrame::contenu(Painter& p) const {
  const double hh = h();
  switch (spec.kind) {
    case SceneKind::courses: ScCourses{t, w, hh, articles(), spec.accessoire}.draw(p); break;
    case SceneKind::repas: ScRepas{t, w, hh, platRepas(), spec.accessoire}.draw(p); break;
    case SceneKind::bain: ScBain{t, w, hh, spec.accessoire}.draw(p); break;
    case SceneKind::cuisine: ScCuisine{t, w, hh, ingredients(), platCuisine()}.draw(p); break;
    case SceneKind::planter:
    case SceneKind::arroser:
    case SceneKind::recolter: ScPotager{t, w, hh, spec.kind, plante(), spec.accessoire}.draw(p); break;
    case SceneKind::niveau: ScNiveau{t, w, hh, nomNiveau(), spec.accessoire}.draw(p); break;
  }
}

void SceneFrame::draw(Painter& p, Point origin) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  const Enveloppe v = enveloppe();
  // Before the start and after the end nothing shows: skip the work too.
  if (!(v.opacite > 0)) return;
  const double hh = h();
  auto at = p.translate(origin.x, origin.y);
  const Rect box{0, 0, w, hh};
  auto fade = p.opacity(v.opacite);
  // The pop may overshoot the box a little; nothing lands further out.
  tourne3D(p, v.tilt * M_PI / 180, {1, 0, 0}, box, UnitPoint::bottom(), 0.6, box.grownBy(0.15 * w), [&](Painter& g) {
    auto grow = g.scale(v.echelle, v.echelle, {0.5 * w, 0.75 * hh});
    Ilot{sol(), largeurIlot(), t}.draw(g, {0.5 * w, 0.7 * hh + v.bob});
    // Applied after the island, whose own position already includes the bob; moved above it, this
    // shift would make the island float twice as far as the vignette.
    auto bob = g.translate(0, v.bob);
    contenu(g);
  });
}

}  // namespace brim

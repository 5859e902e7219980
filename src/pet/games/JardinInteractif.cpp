// The garden's values, geometry, rules and poses. The view is JardinVue.cpp.
#include "pet/games/JardinInteractif.h"

#include "pet/scenes/M.h"

#include <algorithm>
#include <cmath>

namespace brim {

namespace {
constexpr ui::Color kHaloValide = ui::Color::rgb(0.6, 1.0, 0.6, 0.35);
constexpr ui::Color kHaloRefuse = ui::Color::rgb(1.0, 0.5, 0.5, 0.35);
constexpr double kSonde = 6;     // a packet's probe lies this far below the pointer
constexpr double kPenteBec = 42;  // the can looks for its box under this tilt
}  // namespace

JardinInteractif::JardinInteractif(std::vector<std::optional<CaseJardin>> cases, std::vector<Graine> graines, double width,
                                   double height, Planter planter, Arroser arroser, Recolter recolter,
                                   std::optional<int> apercuArrosoir)
    : cases_(std::move(cases)),
      graines_(std::move(graines)),
      width_(width),
      height_(height),
      planter_(std::move(planter)),
      arroser_(std::move(arroser)),
      recolter_(std::move(recolter)),
      apercuArrosoir_(apercuArrosoir) {}

// ---- Geometry

double JardinInteractif::iw() const { return std::min(0.84 * width_, 2.15 * aire()); }

Point JardinInteractif::centre() const { return {0.53 * width_, 0.47 * aire()}; }

Point JardinInteractif::maisonArrosoir() const {
  // The can's frame is 1.3 canTaille wide, so a centre at least 0.75 canTaille from the left edge
  // keeps the resting can inside a narrow garden.
  return {std::max(0.75 * canTaille(), centre().x - 0.55 * iw()), centre().y + 0.55 * ry()};
}

JardinInteractif::Bac JardinInteractif::bac(int i) const {
  // Boxes 0 to 2 form the back row and 3 to 5 the front one, which is wider and more spread out.
  // Box 4 has c = 0, so it sits on the centre's x, 0.42 ry below it.
  const bool fond = i < 3;
  const double c = double(i % 3) - 1;
  const Point o = centre();
  return {{o.x + c * iw() * (fond ? 0.25 : 0.30), o.y + (fond ? -0.46 : 0.42) * ry()}, (fond ? 0.20 : 0.235) * iw()};
}

std::optional<int> JardinInteractif::bacSous(Point point) const {
  std::optional<int> meilleur;
  // Distances are scaled so that 1 is the ellipse's edge; starting at 1 rejects points on or
  // outside it. With w = 100, a point 31 to the right of the ellipse's centre gives dx = 0.5 and d
  // = 0.25.
  double dMin = 1;
  for (int i = 0; i < kBacs; ++i) {
    const Bac b = bac(i);
    // A degenerate garden has boxes of no width: they hold no point.
    if (!(b.w > 0)) continue;
    const double dx = (point.x - b.p.x) / (0.62 * b.w);
    const double dy = (point.y - (b.p.y - 0.12 * b.w)) / (0.55 * b.w);
    const double d = dx * dx + dy * dy;
    if (d < dMin) dMin = d, meilleur = i;
  }
  return meilleur;
}

Point JardinInteractif::bec(Point point, double angle) const {
  // Rotates the upright spout offset about the can's centre; with y down, a positive angle turns
  // clockwise. For canTaille = 100 and 42°, the spout goes from 62 right and 30 up to about 66
  // right and 19 down.
  const double a = angle * M_PI / 180;
  const double dx = 0.62 * canTaille(), dy = -0.30 * canTaille();
  return {point.x + dx * std::cos(a) - dy * std::sin(a), point.y + dx * std::sin(a) + dy * std::cos(a)};
}

const CaseJardin* JardinInteractif::caseDe(int i) const {
  // Null means an empty box or an index outside cases_, which may hold fewer than six entries. The
  // pointer aims into cases_, so it must not outlive this garden.
  if (i < 0 || i >= int(cases_.size()) || !cases_[std::size_t(i)]) return nullptr;
  return &*cases_[std::size_t(i)];
}

const Graine* JardinInteractif::graine(const std::string& id) const {
  auto it = std::find_if(graines_.begin(), graines_.end(), [&](const Graine& g) { return g.id == id; });
  return it == graines_.end() ? nullptr : &*it;
}

// ---- Gestures and rules

void JardinInteractif::survol(JardinEtat& e, std::optional<Point> location) const {
  e.dessus = location ? bacSous(*location) : std::nullopt;
}

void JardinInteractif::toucher(JardinEtat& e, Point point, double now) const {
  const std::optional<int> i = bacSous(point);
  if (!i) return;
  if (const CaseJardin* c = caseDe(*i)) {
    // Ripeness first: a ripe box is harvested even when marked watered.
    if (c->prete) {
      // The effect keeps its own emoji, so the crop can still fly after the host has emptied the
      // box.
      e.effets[*i] = {"recolter", c->emoji, now};
      if (recolter_) recolter_(*i);
    } else if (c->arrosee) {
      e.indice.dire("Ça pousse… encore " + c->reste);
    } else {
      e.indice.dire("Prends l'arrosoir et glisse-le au-dessus 💧");
    }
    return;
  }
  // A chosen seed the catalogue no longer offers counts as no choice.
  const Graine* g = e.choisie ? graine(*e.choisie) : nullptr;
  if (g) {
    const Graine copie = *g;
    planterBac(e, *i, copie, now);
  } else {
    e.indice.dire("Glisse un sachet de graines dans ce bac 🌱");
  }
}

void JardinInteractif::planterBac(JardinEtat& e, int i, const Graine& g, double now) const {
  // Clicks and drops both end here, so this is the single check that the box is free. A refusal
  // leaves the chosen seed selected.
  if (caseDe(i)) {
    e.indice.dire("Ce bac est déjà occupé");
    return;
  }
  e.effets[i] = {"planter", g.emoji, now};
  // A successful planting clears the choice, even when another packet was dropped, so the next
  // click does not plant again.
  e.choisie.reset();
  if (planter_) planter_(i, g.id);
}

void JardinInteractif::arroserBac(JardinEtat& e, int i, double now) const {
  const CaseJardin* c = caseDe(i);
  // Ripeness is tested before watering, as in toucher. The accepted case must stay the same as in
  // depotValide, or the halo would promise something else.
  if (!c) {
    e.indice.dire("Plante d'abord une graine ici 🌱");
  } else if (c->prete) {
    e.indice.dire("C'est mûr : clique pour récolter ✨");
  } else if (c->arrosee) {
    e.indice.dire("Déjà arrosé 💧");
  } else {
    e.effets[i] = {"arroser", c->emoji, now};
    if (arroser_) arroser_(i);
  }
}

void JardinInteractif::clicSachet(JardinEtat& e, const std::string& id) const {
  if (e.choisie == id)
    e.choisie.reset();
  else
    e.choisie = id;
}

void JardinInteractif::glisseSachet(JardinEtat& e, const std::string& id, Point location) const {
  e.outil = Outil::graine(id);
  e.pointeur = location;
  // Found again at each move, so leaving the boxes clears the target and a drop there does
  // nothing.
  e.cible = bacSous({location.x, location.y + kSonde});
}

std::optional<int> JardinInteractif::finSachet(JardinEtat& e) const {
  // Read before the reset, since the caller plants or waters with it afterwards. pointeur is left
  // alone: the lifted packet fades out at that place.
  const std::optional<int> cible = e.cible;
  e.outil.reset();
  e.cible.reset();
  return cible;
}

void JardinInteractif::glisseArrosoir(JardinEtat& e, Point location) const {
  e.outil = Outil::arrosoir();
  e.pointeur = location;
  // A fixed tilt makes the target depend on the pointer alone. With the drawn tilt, finding a box
  // would swing the spout and could lose that box again.
  e.cible = bacSous(bec(location, kPenteBec));
}

std::optional<int> JardinInteractif::finArrosoir(JardinEtat& e) const { return finSachet(e); }

bool JardinInteractif::depotValide(const JardinEtat& e, int i) const {
  if (!e.outil) return false;
  const CaseJardin* c = caseDe(i);
  if (e.outil->kind == Outil::Kind::graine) return c == nullptr;
  return c && !c->prete && !c->arrosee;
}

// ---- Poses

JardinInteractif::PoseBac JardinInteractif::poseBac(const JardinEtat& e, int i, double t, double now) const {
  PoseBac r;
  const Bac b = bac(i);
  r.p = b.p;
  r.w = b.w;
  const double w = b.w;
  r.cadre = {b.p.x - 0.65 * w, b.p.y - 0.6 * w, 1.3 * w, 1.2 * w};
  r.leve = e.dessus == i || e.cible == i;
  const CaseJardin* c = caseDe(i);
  auto it = e.effets.find(i);
  const Effet* effet = it == e.effets.end() ? nullptr : &it->second;
  // 99 lies beyond every effect's duration, so a box without an effect behaves like one whose
  // effect has ended.
  r.age = effet ? now - effet->debut : 99;
  const double age = r.age;
  const bool arroseMaintenant = (e.outil && e.outil->kind == Outil::Kind::arrosoir && e.cible == i) || apercuArrosoir_ == i;
  // The three seconds after a watering keep the soil wet while the host has yet to mark the box as
  // watered.
  const bool mouille =
      (c && c->arrosee && !c->prete) || arroseMaintenant || (effet && effet->quoi == "arroser" && age < 3);
  r.mouille = mouille ? 0.8 : 0;
  if (e.cible == i) r.halo = depotValide(e, i) ? kHaloValide : kHaloRefuse;

  // What grows.
  r.s = 0.66 * w;
  // Recent effects come before the box's own content, so a harvest or a planting plays whether or
  // not the host has already changed the box.
  if (effet && effet->quoi == "recolter" && age < 1.1) {
    const double p = M::seg(age, 0, 1.1);
    r.quoi = Pousse::recolte;
    r.emoji = effet->emoji;
    r.angle = 540 * p;
    r.echelle = 1 + 0.4 * p;
    // The crop drifts right on an arc while it grows. With w = 100 and p = 0.5, the scale is 1.2
    // and the crop is 18 right of and 126 above the box's centre.
    r.plante = {b.p.x + 0.3 * w * p * r.echelle, b.p.y + (-0.15 * w - 0.9 * w * std::sin(M_PI * p)) * r.echelle};
    r.opacite = 1 - p * p;
  } else if (effet && effet->quoi == "planter" && age < 1.4) {
    const double o = M::seg(age, 0, 0.45);
    r.emoji = effet->emoji;
    if (o < 1) {
      r.quoi = Pousse::semis;
      // The squared term makes the seed fall faster and faster: it starts 0.6 w up and is still
      // 0.45 w up at o = 0.5.
      r.plante = {b.p.x, b.p.y - 0.6 * w * (1 - o * o)};
    } else {
      r.quoi = Pousse::pousse;
      r.croissance = 0.14 + 0.12 * M::spring(M::seg(age, 0.45, 1.2));
      r.plante = {b.p.x, b.p.y - 0.45 * r.s};
    }
  } else if (c) {
    r.quoi = Pousse::plante;
    r.emoji = c->emoji;
    // A ripe plant is drawn full grown whatever its pousse; a younger one never goes below 0.14,
    // so 0.05 is drawn as 0.14.
    r.croissance = c->prete ? 1 : std::max(0.14, c->pousse);
    // JardinVue adds saut(w, t) back to find the plant's resting place, so the hop must be
    // subtracted here with the same w and t.
    r.plante = {b.p.x, b.p.y - 0.45 * r.s - (c->prete ? saut(w, t) : 0)};
    r.scintille = c->prete;
  }

  // A pouring can gives full rain; after an accepted watering the rain goes on by itself and fades
  // out between 0.8 s and 1.3 s.
  if (arroseMaintenant)
    r.pluie = 1.0;
  else if (effet && effet->quoi == "arroser" && age < 1.3)
    r.pluie = 1 - M::seg(age, 0.8, 1.3);

  r.labelCentre = {b.p.x, b.p.y + 0.36 * w};
  if (c) {
    // dessinerLabel compares the label with this exact "Prête !" to choose the ripe colours, so
    // both texts must change together.
    r.label = c->prete ? std::string("Prête !") : c->arrosee ? "💧 " + c->reste : c->reste;
    r.labelTaille = std::max(8.0, 0.13 * w);
    r.labelOpacite = (e.dessus == i || c->prete || w > 60) ? 1 : 0.75;
  } else if (e.dessus == i && !e.outil) {
    r.label = e.choisie ? "Clique pour planter" : "Glisse une graine ici";
    r.labelIndice = true;
    // JardinVue repeats this size formula for a hint that is fading out; a change here alone would
    // make the text jump.
    r.labelTaille = std::max(8.0, 0.12 * w);
  }
  r.etincellesT0 = effet && effet->quoi == "recolter" ? 0.45 : 0.8;
  r.etincelles = {b.p.x, b.p.y - 0.3 * w};
  return r;
}

// The absolute value makes bounces that never go below the resting place, at most 3 points high
// for w = 100.
double JardinInteractif::saut(double w, double t) { return std::fabs(std::sin(3 * t)) * 0.03 * w; }

JardinInteractif::PoseArrosoir JardinInteractif::poseArrosoir(const JardinEtat& e, double t) const {
  PoseArrosoir r;
  const bool porte = e.outil && e.outil->kind == Outil::Kind::arrosoir;
  r.enUsage = porte || apercuArrosoir_.has_value();
  r.cible = e.cible ? e.cible : apercuArrosoir_;
  // A dragged packet sets e.cible too, so a target alone does not make the can pour.
  r.verse = r.enUsage && r.cible.has_value();
  // The tilt swings between 39° and 45° while pouring, is 8° when held away from a box and 0° at
  // rest.
  r.inclinaison = r.verse ? 42 + 3 * std::sin(6 * t) : r.enUsage ? 8 : 0;
  r.echelle = r.enUsage ? 1.12 : 1;
  if (apercuArrosoir_) {
    const Bac b = bac(*apercuArrosoir_);
    r.position = {b.p.x - 0.75 * canTaille(), b.p.y - 1.1 * canTaille()};
  } else {
    r.position = porte ? e.pointeur : maisonArrosoir();
  }
  return r;
}

Rect JardinInteractif::goutteDePluie(Point p, double w, int k, double t) {
  // Each drop falls 2.6 times a second, a ninth of a cycle apart from the next. For k = 3, t = 0
  // and w = 100, phase is 1/3 and the drop is about 36.7 above p.
  const double q = 2.6 * t + k / 9.0;
  const double phase = q - std::floor(q);
  const double gw = std::max(2.0, 0.035 * w), gh = std::max(3.0, 0.06 * w);
  const Point c{p.x + (M::r(k, 1) - 0.5) * 0.55 * w, p.y - 0.55 * w + 0.55 * w * phase};
  return {c.x - gw / 2, c.y - gh / 2, gw, gh};
}

double JardinInteractif::opaciteDePluie(int k, double t, double f) {
  // Must match the q in goutteDePluie, so that each drop dims from f towards 0.6 f as it falls and
  // brightens only when it restarts at the top.
  const double q = 2.6 * t + k / 9.0;
  return (1 - 0.4 * (q - std::floor(q))) * f;
}

}  // namespace brim

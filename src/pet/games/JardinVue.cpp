// The garden's view over its view state, built again while a gesture, an
// effect or a spring plays; at rest only its plants move, by themselves.
// The stage and each box's layers (planter, plant, label, sparkles) are
// canvases in rectangles of their own, drawn again only when their pose
// changes; the packets, the can and the whole garden carry the gestures.
#include "pet/games/JardinInteractif.h"

#include "base/Numbers.h"
#include "pet/games/Calque.h"
#include "pet/scenes/Arrosoir.h"
#include "pet/scenes/Bac.h"
#include "pet/scenes/Etincelles.h"
#include "pet/scenes/Ilot.h"
#include "pet/scenes/M.h"
#include "pet/scenes/PlanteDessin.h"
#include "ui/ViewHost.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace brim {

using namespace ui;

namespace {
constexpr Color kGraine = Color::rgb(0.5, 0.35, 0.2);
constexpr Color kScintille = Color::rgb(1.0, 0.88, 0.45);
constexpr Color kPluie = Color::rgb(0.55, 0.8, 0.98);
constexpr Color kFilet = Color::rgb(0.55, 0.82, 1.0);
constexpr Color kMurCapsule = Color::rgb(0.55, 0.9, 0.6);
constexpr Color kPapierHaut = Color::rgb(0.98, 0.92, 0.78);
constexpr Color kPapierBas = Color::rgb(0.9, 0.8, 0.62);
constexpr Color kBande = Color::rgb(0.55, 0.78, 0.45);
constexpr Color kDuree = Color::rgb(0.4, 0.28, 0.18);
constexpr Color kChoisie = Color::rgb(0.6, 1.0, 0.6);
constexpr Size kSachet = {34, 32};
constexpr double kImageVive = 1.0 / 30;  // a gesture, an effect or a spring plays

// A packet card drawn in (0, 0, 34, 32), with its shadow. Shadows blur the
// clip's whole area, so each is clipped to the card's surroundings.
void dessinerSachet(Painter& p, const Graine& g, bool souleve) {
  const Rect carte{0, 0, kSachet.width, kSachet.height};
  const Path papier = Path::roundedRect(carte, 6, CornerStyle::continuous);
  {
    auto autour = p.clip(Path::rect({-24, -24, kSachet.width + 48, kSachet.height + 48}));
    auto ombre = souleve ? p.shadow(Color::black(0.45), 7, {0, 6}) : p.shadow(Color::black(0.25), 2, {0, 1});
    p.fill(papier, Color::black());
  }
  p.fill(papier, LinearGradient::even({kPapierHaut, kPapierBas}, {0, 0}, {0, kSachet.height}));
  p.fill(Path::roundedRect({0, 0, kSachet.width, 4}, 2, CornerStyle::continuous), kBande);
  TextStyle emoji{Font::system(15), Color::black()};
  TextStyle duree{Font::system(7.5, Font::heavy).withRounded(), kDuree, 1, 0.6};
  const Size se = p.measureText(g.emoji, emoji);
  const Size sd = p.measureText(g.duree, duree, kSachet.width);
  const double haut = (kSachet.height - se.height - sd.height) / 2;
  p.text(g.emoji, emoji, {kSachet.width / 2, haut}, UnitPoint::top());
  p.text(g.duree, duree, {kSachet.width / 2, haut + se.height}, UnitPoint::top(), kSachet.width);
}

View sachet(const Graine& g, bool souleve) {
  // The card and its blurred shadow are kept as a picture, drawn again only
  // when the packet changes.
  const std::string cle = std::string("sachet|") + (souleve ? "1|" : "0|") + g.emoji + "|" + g.duree;
  View v = Canvas(cle, 24, [g, souleve, cle](Painter& p, Size, WallTime) {
             p.cached(cle, {-24, -24, kSachet.width + 48, kSachet.height + 48}, [&](Painter& q) { dessinerSachet(q, g, souleve); });
           }).frame(kSachet.width, kSachet.height);
  if (souleve) return v.scaleEffect(1.15).rotationEffect(radians(-10));
  return v;
}

// What the previous frame showed: which change moved a layer (a hover, the
// end of a drag) and what a layer drew, to keep drawing it while it fades out.
struct Trace {
  std::optional<Outil::Kind> outil;
  std::optional<int> dessus;
  std::array<Color, JardinInteractif::kBacs> halo{};
  std::array<std::string, JardinInteractif::kBacs> indice;
  std::optional<int> cibleFilet;
  std::optional<std::string> souleve;
};

void dessinerLabel(Painter& p, const JardinInteractif::PoseBac& b) {
  if (b.label.empty()) return;
  const bool mure = !b.labelIndice && b.label == "Prête !";
  TextStyle style{Font::system(b.labelTaille, b.labelIndice ? Font::bold : Font::heavy).withRounded(),
                  mure ? Color::black(0.8) : Color::white(), b.labelIndice ? 1 : 0};
  style.alignment = TextAlignment::center;
  // The state's label wraps within the box's frame; the hover hint keeps its
  // natural size.
  const double largeur = b.labelIndice ? kUnbounded : std::max(0.0, 1.3 * b.w - 10);
  const Size s = p.measureText(b.label, style, largeur);
  const Rect fond{b.labelCentre.x - s.width / 2 - 5, b.labelCentre.y - s.height / 2 - 1, s.width + 10, s.height + 2};
  auto o = p.opacity(b.labelOpacite);
  const Color capsule = b.labelIndice ? Color::black(0.5) : mure ? kMurCapsule : Color::black(0.45);
  p.fill(Path::capsule(fond), capsule);
  p.text(b.label, style, b.labelCentre, UnitPoint::center(), largeur);
}

// The box's planter with its halo: still unless the box is raised, wet,
// or a drag aims at it.
void dessinerBac(Painter& p, const JardinInteractif::PoseBac& b, double leve) {
  const double w = b.w;
  if (!(w > 0)) return;
  auto monte = p.translate(0, -leve);
  // Blurs work on the clip's whole area: each one gets a clip just around
  // what it softens, or a frame would blur the whole garden several times.
  if (b.halo) {
    const Rect halo{b.p.x - 0.625 * w, b.p.y - 0.25 * w, 1.25 * w, 0.5 * w};
    auto autour = p.clip(Path::rect(halo.grownBy(14)));
    auto flou = p.blur(4);
    p.fill(Path::ellipse(halo), *b.halo);
  }
  const Bac bac{w, b.mouille};
  const Rect cadre{b.p.x - bac.frame().width / 2, b.p.y - bac.frame().height / 2, bac.frame().width,
                   bac.frame().height};
  auto autour = p.clip(Path::rect(cadre.grownBy(12)));
  bac.draw(p, b.p);
}

// What moves of a box's plant at one moment: its sway, where it stands
// (a ripe one hops), its twinkle's rise and brightness.
struct Allure {
  double balance = 0;  // degrees
  Point plante;
  double etoile = 0;  // the twinkle's offset down, points
  double eclat = 1;   // the twinkle's opacity
};
Allure allureA(const JardinInteractif::PoseBac& b, double t) {
  return {PlanteDessin::balancement(t), b.plante, 3 * std::sin(3 * t), std::clamp(0.5 + 0.5 * std::sin(4 * t), 0.0, 1.0)};
}

// A ripe plant's twinkle, beside and above it.
void dessinerEtoile(Painter& p, const JardinInteractif::PoseBac& b, const Allure& a) {
  const double w = b.w, side = 1.2 * 0.14 * w;
  const Point c{b.p.x + 0.3 * w, b.p.y - 0.5 * w + a.etoile};
  p.symbol("sparkle", {c.x - side / 2, c.y - side / 2, side, side}, kScintille.opacity(a.eclat));
}

// What grows in the box, its twinkle and its rain: the layer that moves.
void dessinerPlante(Painter& p, const JardinInteractif::PoseBac& b, double leve, double t, const Allure& a) {
  const double w = b.w;
  if (!(w > 0)) return;
  auto monte = p.translate(0, -leve);
  switch (b.quoi) {
    case JardinInteractif::Pousse::rien:
      break;
    case JardinInteractif::Pousse::semis:
      p.fill(Path::circle(a.plante, 0.035 * w), kGraine);
      break;
    case JardinInteractif::Pousse::pousse:
    case JardinInteractif::Pousse::plante:
      PlanteDessin{b.emoji, b.croissance, t, b.s, 0, a.balance}.draw(p, a.plante);
      break;
    case JardinInteractif::Pousse::recolte: {
      auto o = p.opacity(b.opacite);
      auto r = p.rotate(radians(b.angle), a.plante);
      p.text(b.emoji, {Font::system(0.32 * w * b.echelle), Color::black()}, a.plante, UnitPoint::center());
      break;
    }
  }
  if (b.scintille) dessinerEtoile(p, b, a);
  if (b.pluie) {
    for (int k = 0; k < 9; ++k)
      p.fill(Path::ellipse(JardinInteractif::goutteDePluie(b.p, w, k, t)), kPluie.opacity(JardinInteractif::opaciteDePluie(k, t, *b.pluie)));
  }
}

// How far a point of the plant moves, in points, when it sways by one
// radian: the stem turns about its foot, each leaf about its inner end,
// the fruit about its centre. A young plant moves far less than its square.
double levier(const JardinInteractif::PoseBac& b) {
  const PlanteDessin::Pose o = PlanteDessin{b.emoji, b.croissance, 0, b.s}.pose();
  if (o.semis) return 0;
  return std::max({o.tige.height, std::hypot(o.feuille.width, o.feuille.height / 2), 0.85 * o.fruit});
}

Etincelles etincellesDe(const JardinInteractif::PoseBac& b) { return {b.age, b.etincellesT0, b.etincelles, 0.5 * b.w}; }

// What a box's layers can cover, in the garden's space, 3 points up when
// raised. A crop flies up to 1.6 w above the box and 0.8 w right of it; a
// plant, its twinkle and its rain stay within 0.9 w above and 0.55 w aside.
Rect cadreBac(const JardinInteractif::PoseBac& b) { return b.cadre.grownBy(17); }
Rect cadrePlante(const JardinInteractif::PoseBac& b) {
  const double w = b.w;
  if (b.quoi == JardinInteractif::Pousse::recolte) return {b.p.x - 0.65 * w, b.p.y - 1.85 * w - 3, 1.65 * w, 2.25 * w + 3};
  return {b.p.x - 0.65 * w, b.p.y - w - 3, 1.3 * w, 1.25 * w + 3};
}
Rect cadreLabel(const JardinInteractif::PoseBac& b) {
  const double w = b.w;
  return {b.labelCentre.x - w - 40, b.labelCentre.y - 0.3 * w - 13, 2 * w + 80, 0.6 * w + 26};
}
Rect cadreEtincelles(const JardinInteractif::PoseBac& b) {
  const double w = b.w;
  return {b.etincelles.x - 1.2 * w, b.etincelles.y - 1.2 * w - 3, 2.4 * w, 2.4 * w + 3};
}

// Whether the plant layer's look follows the clock (a plant sways, a ripe
// one hops and twinkles, rain falls), not only the box's pose.
bool suitLeTemps(const JardinInteractif::PoseBac& b) {
  return b.quoi == JardinInteractif::Pousse::pousse || b.quoi == JardinInteractif::Pousse::plante || b.scintille || b.pluie;
}


void ajouter(std::string& cle, double v) {
  char nombre[32];
  std::snprintf(nombre, sizeof nombre, "|%.12g", v);
  cle += nombre;
}
void ajouter(std::string& cle, Point v) { ajouter(cle, v.x), ajouter(cle, v.y); }
void ajouter(std::string& cle, const std::optional<Color>& c) {
  if (!c) return cle.append("|-"), void();
  ajouter(cle, c->red), ajouter(cle, c->green), ajouter(cle, c->blue), ajouter(cle, c->alpha);
}
void ajouter(std::string& cle, const std::string& texte) { cle.append("|").append(texte); }

std::string cleBac(int i, const JardinInteractif::PoseBac& b, double leve) {
  std::string cle = "bac" + std::to_string(i);
  for (double v : {b.p.x, b.p.y, b.w, leve, b.mouille}) ajouter(cle, v);
  ajouter(cle, b.halo);
  return cle;
}

std::string clePlante(int i, const JardinInteractif::PoseBac& b, double leve, double t) {
  std::string cle = "plante" + std::to_string(i);
  ajouter(cle, b.emoji);
  for (double v : {double(b.quoi), b.p.x, b.p.y, b.w, leve, b.croissance, b.s, b.angle, b.echelle, b.opacite, double(b.scintille),
                   b.pluie.value_or(-1), suitLeTemps(b) ? t : 0.0})
    ajouter(cle, v);
  ajouter(cle, b.plante);
  return cle;
}

std::string cleLabel(int i, const JardinInteractif::PoseBac& b, double leve) {
  std::string cle = "label" + std::to_string(i);
  ajouter(cle, b.label);
  for (double v : {b.w, leve, double(b.labelIndice), b.labelTaille, b.labelOpacite}) ajouter(cle, v);
  ajouter(cle, b.labelCentre);
  return cle;
}

// A plant at rest, not raining, moves by itself: it sways, and a ripe one
// hops and twinkles. Its layer then draws at the host's own ticks over the
// little it covers, without the garden being built again, and only when
// it moved by a device pixel: it shows its motion in such steps.
struct AuRepos {
  double intervalle;  // host seconds between two looks
  double decalage;    // the garden's clock t less the host's monotonic time
  double scale;       // device pixels a point
};
struct Pas {
  long balance = 0, saut = 0, etoile = 0, eclat = 0;
  std::size_t digest() const {
    std::size_t h = std::hash<long>{}(balance);
    for (long v : {saut, etoile, eclat}) h = h * 1000003 ^ std::hash<long>{}(v);
    return h;
  }
};
constexpr double kEclats = 16;  // steps of the twinkle's brightness
bool bougeSeule(const JardinInteractif::PoseBac& b) { return b.quoi == JardinInteractif::Pousse::plante && !b.pluie; }

// Where a plant at rest can draw: its square as it sways by 4° about its
// foot and, ripe, hops. `assise`: the square's centre without the hop.
Rect cadrePlanteAuRepos(const JardinInteractif::PoseBac& b, double leve, double assise) {
  const double w = b.w, s = b.s;
  const double hop = b.scintille ? 0.03 * w : 0;
  const double haut = assise - s / 2 - hop - 0.005 * s, bas = assise + s / 2 + 0.035 * s;
  Rect r{b.p.x - 0.57 * s, haut, 1.14 * s, bas - haut};
  r.y -= leve;
  return r.grownBy(2);
}
// Where a ripe plant's twinkle draws as it rises and falls by 3 points.
Rect cadreEtoile(const JardinInteractif::PoseBac& b, double leve) {
  const double w = b.w, side = 1.2 * 0.14 * w;
  return Rect{b.p.x + 0.3 * w - side / 2, b.p.y - 0.5 * w - 3 - side / 2 - leve, side, side + 6}.grownBy(2);
}

// The first tick of the pace after t (host seconds; the ticks fall on whole
// multiples of `pas`, shared by every plant so that their frames coincide)
// at which `regard` shows something else; when nothing changes within
// `horizon`, the tick after it, to look again.
template <class Regard>
double prochainPas(const Regard& regard, double t, double pas, double horizon) {
  const double k0 = std::floor((t + 1e-5) / pas);
  const auto ici = regard(k0 * pas);
  const int n = std::max(1, int(std::ceil(horizon / pas)));
  for (int k = 1; k <= n; ++k)
    if (regard((k0 + k) * pas) != ici) return (k0 + k) * pas;
  return (k0 + n) * pas;
}
// The tick of the pace shown at t; a host that wakes a hair before a tick
// (it asks the canvases due by then) shows that tick.
double surLePas(double t, double pas) { return std::floor((t + 1e-5) / pas) * pas; }

// The box's layers in their drawing order, each in its own rectangle, so
// that a swaying plant repaints only around itself.
void calquesDuBac(std::vector<View>& couches, int i, const JardinInteractif::PoseBac& b, double leve, double t,
                  std::optional<AuRepos> repos) {
  if (!(b.w > 0)) return;
  const std::string n = std::to_string(i);
  // The planter and its halo are kept as a picture: drawn again for each
  // damage it lies in, its blurs would also depend on the damage's edges.
  std::string image = cleBac(i, b, 0);
  couches.push_back(calque(cleBac(i, b, leve), cadreBac(b), [b, leve, image = std::move(image)](Painter& p) {
                      auto monte = p.translate(0, -leve);
                      const Rect r = cadreBac(b);
                      const double x = std::floor(r.x), y = std::floor(r.y);
                      p.cached(image, {x, y, std::ceil(r.maxX()) - x, std::ceil(r.maxY()) - y}, [&](Painter& q) { dessinerBac(q, b, 0); });
                    }).id("bac" + n));
  if (repos && bougeSeule(b)) {
    const double assise = b.plante.y + (b.scintille ? JardinInteractif::saut(b.w, t) : 0);
    const Rect cadre = cadrePlanteAuRepos(b, leve, assise);
    const double decalage = repos->decalage, scale = repos->scale, cadence = repos->intervalle;
    // Degrees of sway that move the plant's farthest point by a device pixel.
    const double l = levier(b);
    const double quantum = l > 0 ? 180 / M_PI / (l * scale) : 1e9;
    const bool mure = b.scintille;
    const double w = b.w;
    // What each layer shows at a tick of the pace: the sway and the hop in
    // device pixels, the twinkle's rise in device pixels and its brightness
    // in steps. Each layer wakes only at the ticks where its own look
    // changes: a young plant's short stem seldom, a twinkle by itself.
    auto plante = [decalage, scale, quantum, mure, w](double tick) {
      const double tp = tick + decalage;
      Pas s;
      s.balance = std::lround(PlanteDessin::balancement(tp) / quantum);
      if (mure) s.saut = std::lround(JardinInteractif::saut(w, tp) * scale);
      return s;
    };
    auto etoile = [decalage, scale](double tick) {
      const double tp = tick + decalage;
      Pas s;
      s.etoile = std::lround(3 * std::sin(3 * tp) * scale);
      s.eclat = std::lround(std::clamp(0.5 + 0.5 * std::sin(4 * tp), 0.0, 1.0) * kEclats);
      return s;
    };
    // One whole sway (2π / 2.2 s), or one whole twinkle (2π / 3 s).
    constexpr double kBalancement = 2 * M_PI / 2.2, kScintillement = 2 * M_PI / 3;
    JardinInteractif::PoseBac seule = b;
    seule.scintille = false;
    couches.push_back(TickingCanvas({.interval = kImageVive,
                                     .look = [plante, cadence](double now) { return plante(surLePas(now, cadence)).digest(); },
                                     .draw =
                                         [seule, leve, assise, cadre, decalage, scale, quantum, plante, cadence](Painter& p, Size, double now) {
                                           const double tick = surLePas(now, cadence);
                                           const Pas s = plante(tick);
                                           const Allure a{std::clamp(s.balance * quantum, -4.0, 4.0), {seule.p.x, assise - s.saut / scale}};
                                           auto origine = p.translate(-cadre.x, -cadre.y);
                                           dessinerPlante(p, seule, leve, tick + decalage, a);
                                         },
                                     .next = [plante, cadence](double now) {
                                       return prochainPas([&](double tick) { return plante(tick).digest(); }, now, cadence, kBalancement);
                                     }})
                          .frame(cadre.width, cadre.height)
                          .offset(cadre.x, cadre.y)
                          .allowsHitTesting(false)
                          .id("plante" + n));
    if (mure) {
      const Rect autour = cadreEtoile(b, leve);
      couches.push_back(TickingCanvas({.interval = kImageVive,
                                       .look = [etoile, cadence](double now) { return etoile(surLePas(now, cadence)).digest(); },
                                       .draw =
                                           [b, leve, autour, scale, etoile, cadence](Painter& p, Size, double now) {
                                             const Pas s = etoile(surLePas(now, cadence));
                                             Allure a;
                                             a.etoile = s.etoile / scale;
                                             a.eclat = s.eclat / kEclats;
                                             auto origine = p.translate(-autour.x, -autour.y - leve);
                                             dessinerEtoile(p, b, a);
                                           },
                                       .next = [etoile, cadence](double now) {
                                         return prochainPas([&](double tick) { return etoile(tick).digest(); }, now, cadence, kScintillement);
                                       }})
                            .frame(autour.width, autour.height)
                            .offset(autour.x, autour.y)
                            .allowsHitTesting(false)
                            .id("etoile" + n));
    }
  } else {
    couches.push_back(calque(clePlante(i, b, leve, t), cadrePlante(b), [b, leve, t](Painter& p) { dessinerPlante(p, b, leve, t, allureA(b, t)); })
                          .id("plante" + n));
  }
  if (!b.label.empty())
    couches.push_back(calque(cleLabel(i, b, leve), cadreLabel(b), [b, leve](Painter& p) {
                        auto monte = p.translate(0, -leve);
                        dessinerLabel(p, b);
                      }).id("label" + n));
  const Etincelles e = etincellesDe(b);
  if (e.visible()) {
    std::string cle = "etincelles" + n;
    ajouter(cle, b.age), ajouter(cle, leve);
    couches.push_back(calque(std::move(cle), cadreEtincelles(b), [e, leve](Painter& p) {
                        auto monte = p.translate(0, -leve);
                        e.draw(p);
                      }).id("etincelles" + n));
  }
}
}  // namespace

// When the garden must be built again, seconds from now: at 30 frames a
// second while a gesture, an effect or the rain plays; never while only
// the plants move or nothing does.
std::optional<double> JardinInteractif::prochaineImage(const JardinEtat& e, const std::array<PoseBac, kBacs>& bacs) const {
  if (e.outil || apercuArrosoir_) return kImageVive;
  // The longest effect: a watering's wet look lasts 3 s. Effects age on the
  // monotonic clock, also in a still picture.
  for (const PoseBac& b : bacs)
    if (b.age < 3.1) return kImageVive;
  return std::nullopt;
}

// The swaying plants and the twinkles move by at most about a device pixel
// at each of their ticks: all the plants tick together, at the pace of the
// fastest.
std::optional<double> JardinInteractif::cadence(const std::array<PoseBac, kBacs>& bacs, double scale) const {
  constexpr double kLent = 1.0 / 8;
  if (fixe_) return std::nullopt;
  double vitesse = 0;  // points a second
  for (const PoseBac& b : bacs) {
    if (!bougeSeule(b)) continue;
    vitesse = std::max(vitesse, levier(b) * (4 * M_PI / 180) * 2.2);  // the sway: 4° × sin(2.2 t)
    if (b.scintille) vitesse = std::max({vitesse, 9.0, 0.09 * b.w});  // the twinkle's 3 sin(3 t), the hop
  }
  if (!(vitesse > 0)) return std::nullopt;
  return std::clamp(1 / (vitesse * scale), kImageVive, kLent);
}

View JardinInteractif::body() const {
  return Component([self = *this](BuildContext& ctx) {
    const WallTime date = ctx.date();
    auto& etatSlot = ctx.state<std::shared_ptr<JardinEtat>>("jardin");
    if (!etatSlot) etatSlot = std::make_shared<JardinEtat>();
    std::shared_ptr<JardinEtat> etat = etatSlot;
    std::weak_ptr<JardinEtat> faible = etat;
    BuildContext c = ctx;
    etat->indice.redessiner = [c]() mutable { c.invalidate(); };
    ViewHost& host = ctx.host();
    const std::string& chemin = ctx.path();
    const double t = secondsSinceReferenceDate(self.fixe_.value_or(date));
    const double now = ctx.now();
    const double W = self.width_, H = self.height_;

    // The springs move values read here, so the garden is built again at
    // each of the springs' frames until they settle.
    bool ressorts = false;
    auto anime = [&](const std::string& cle, double vers, const std::optional<Animation>& a, double tolerance = 0) {
      const double v = host.animate(cle, vers, a, tolerance);
      ressorts = ressorts || host.animationRunning(cle);
      return v;
    };

    // Layers that come or go with a hover or at the end of a drag fade with
    // that change's spring; other changes show at once.
    Trace& trace = ctx.state<Trace>("trace");
    const Animation survolAnim = Animation::springy(0.3, 0.75);
    std::optional<Animation> fin;
    if (trace.outil && !etat->outil)
      fin = *trace.outil == Outil::Kind::graine ? Animation::springy(0.35, 0.75) : Animation::springy(0.45, 0.7);
    const bool survolChange = trace.dessus != etat->dessus && !etat->outil;
    const bool arrosoirTenu = etat->outil && etat->outil->kind == Outil::Kind::arrosoir;

    // The stage and the boxes.
    std::array<PoseBac, kBacs> bacs;
    std::array<double, kBacs> leves{};
    for (int i = 0; i < kBacs; ++i) {
      const std::size_t k = std::size_t(i);
      const std::string n = std::to_string(i);
      bacs[k] = self.poseBac(*etat, i, t, now);
      PoseBac& b = bacs[k];
      // The hovered box rises with a spring; the drag target jumps up.
      const double survol = anime(chemin + "/leve" + n, etat->dessus == i ? 3 : 0, survolAnim);
      leves[k] = etat->cible == i ? 3 : survol;
      // A label's opacity follows the hover with the same spring.
      b.labelOpacite = anime(chemin + "/label" + n, b.labelOpacite, survolAnim);
      // The halo shows at once and fades out when the drag ends.
      if (b.halo) trace.halo[k] = *b.halo;
      const double halo = anime(chemin + "/halo" + n, b.halo ? 1 : 0, b.halo ? std::nullopt : fin);
      b.halo = halo > 0 ? std::optional(trace.halo[k].opacity(halo)) : std::nullopt;
      // The hover hint of an empty box fades in and out with the hover.
      if (b.labelIndice) trace.indice[k] = b.label;
      const double indice = anime(chemin + "/indice" + n, b.labelIndice ? 1 : 0, survolChange ? std::optional(survolAnim) : fin);
      if (!b.labelIndice && b.label.empty() && indice > 0 && !trace.indice[k].empty() && !self.caseDe(i)) {
        b.label = trace.indice[k];
        b.labelIndice = true;
        b.labelTaille = std::max(8.0, 0.12 * b.w);
      }
      if (b.labelIndice) b.labelOpacite = indice;
      // The can's rain over the box it pours on fades out with the can's
      // return (a watering it accepted rains on by itself).
      const bool arroseMaintenant = (arrosoirTenu && etat->cible == i) || self.apercuArrosoir_ == i;
      const double pluie = anime(chemin + "/pluie" + n, arroseMaintenant ? 1 : 0, arroseMaintenant ? std::nullopt : fin);
      if (!arroseMaintenant && pluie > 0) b.pluie = std::max(b.pluie.value_or(0), pluie);
    }
    const double iw = self.iw();
    const Point centre = self.centre();
    std::string cleIlot = "ilot";
    for (double v : {W, H, iw, centre.x, centre.y}) ajouter(cleIlot, v);
    std::vector<View> couches{calque(std::move(cleIlot), {0, 0, W, H}, [iw, centre, t](Painter& p) {
                                if (iw > 0) Ilot{Ilot::Sol::jardin, iw, t}.draw(p, {centre.x, centre.y + 0.03 * iw});
                              }).id("ilot")};
    std::optional<AuRepos> repos;
    if (const auto pas = self.cadence(bacs, host.scale())) repos = AuRepos{*pas, t - now, host.scale()};
    for (int i = 0; i < kBacs; ++i) calquesDuBac(couches, i, bacs[std::size_t(i)], leves[std::size_t(i)], t, repos);
    View scene = ZStack(std::move(couches), Alignment::topLeading()).frame(W, H, Alignment::topLeading()).allowsHitTesting(false);

    // The packet row.
    std::vector<View> paquets;
    for (const Graine& g : self.graines_) {
      const bool tenu = etat->outil && etat->outil->kind == Outil::Kind::graine && etat->outil->id == g.id;
      const bool choisi = etat->choisie == g.id;
      const double echelle = anime(chemin + "/sachet/" + g.id, choisi ? 1.12 : 1, Animation::springy(0.3, 0.7));
      const double contour = anime(chemin + "/contour/" + g.id, choisi ? 1 : 0, Animation::springy(0.3, 0.7));
      const double opacite = anime(chemin + "/tenu/" + g.id, tenu ? 0.25 : 1,
                                          tenu ? std::nullopt : std::optional(Animation::springy(0.35, 0.75)));
      View v = sachet(g, false).scaleEffect(echelle);
      if (contour > 0)
        v = v.overlay(Stroke(Shape::roundedRect(6, CornerStyle::continuous), kChoisie.opacity(contour), StrokeStyle{1.5, LineCap::butt, StrokePlacement::inside})
                          .frame(kSachet.width, kSachet.height)
                          .allowsHitTesting(false));
      v = v.opacity(opacite)
              .contentShape(Shape::rect())
              .help("Graines : " + g.duree + " pour pousser. Glisse le sachet dans un bac vide.")
              .onTapGesture([faible, c, self, id = g.id]() mutable {
                if (auto e = faible.lock()) c.withAnimation(Animation::springy(0.3, 0.825), [&] { self.clicSachet(*e, id); });
              })
              .onDrag(
                  [faible, c, self, id = g.id](const DragValue& d) mutable {
                    if (auto e = faible.lock()) self.glisseSachet(*e, id, d.location), c.invalidate();
                  },
                  [faible, c, self, g](const DragValue&) mutable {
                    auto e = faible.lock();
                    if (!e) return;
                    std::optional<int> cible;
                    c.withAnimation(Animation::springy(0.35, 0.75), [&] { cible = self.finSachet(*e); });
                    if (cible) self.planterBac(*e, *cible, g, c.now());
                  },
                  espace, 2)
              .tag("sachet:" + g.id);
      paquets.push_back(v);
    }
    View rangee = HStack(std::move(paquets), 6).fixedSize().frame(W, self.bas()).frame(W, H, Alignment::bottom());

    // The can, its stream beneath it.
    const PoseArrosoir can = self.poseArrosoir(*etat, t);
    const bool porte = etat->outil && etat->outil->kind == Outil::Kind::arrosoir;
    const std::optional<Animation> retour = porte || self.apercuArrosoir_ ? std::nullopt : std::optional(Animation::springy(0.45, 0.7));
    const double cx = anime(chemin + "/can/x", can.position.x, retour, host.pointTolerance());
    const double cy = anime(chemin + "/can/y", can.position.y, retour, host.pointTolerance());
    const double pente = anime(chemin + "/can/pente", can.inclinaison, retour, 0.05);
    const double echelle = anime(chemin + "/can/echelle", can.echelle, retour, 0.002);
    const double usage = anime(chemin + "/can/usage", can.enUsage ? 1 : 0, retour);
    const double filet = anime(chemin + "/can/filet", can.verse ? 1 : 0, retour);
    const double ct = self.canTaille();
    View flot = EmptyView();
    if (can.verse) trace.cibleFilet = can.cible;
    if (can.verse || filet > 0.01) {
      const Point bec = self.bec({cx, cy}, pente);
      // Fading out, the stream still runs to the box it poured on.
      const std::optional<int> cible = can.verse ? can.cible : trace.cibleFilet;
      const Point vise = cible ? self.bac(*cible).p : Point{};
      flot = Canvas([bec, vise, t, filet, has = cible.has_value()](Painter& p, Size, WallTime) {
               if (!has) return;
               for (int k = 0; k < 8; ++k) {
                 const double q = 3 * t + k / 8.0;
                 const Point at = M::arc(bec, {vise.x + (M::r(k, 2) - 0.5) * 16, vise.y - 6}, 3, q - std::floor(q));
                 p.fill(Path::ellipse({at.x - 1.5, at.y - 2.25, 3, 4.5}), kFilet.opacity(filet));
               }
             }).frame(W, H).allowsHitTesting(false);
    }
    const Size cadreCan{1.3 * ct, ct};
    const double ombre = usage;
    std::string cleCan = "arrosoir";
    ajouter(cleCan, ct), ajouter(cleCan, ombre);
    View arrosoir = Canvas(std::move(cleCan), 30, [ct, ombre](Painter& p, Size s, WallTime) {
                      if (!(ct > 0)) return;
                      // The shadow blurs the clip's area: keep it to the can's surroundings.
                      const Rect autour{-30, -30, s.width + 60, s.height + 60};
                      auto dessiner = [&](Painter& q) {
                        auto portee = q.shadow(Color::black(M::lerp(0.25, 0.45, ombre)), M::lerp(3, 8, ombre), {0, M::lerp(2, 8, ombre)});
                        Arrosoir{ct}.draw(q, {s.width / 2, s.height / 2});
                      };
                      // At rest and in use the can is the same picture frame after
                      // frame; only its flight home draws it afresh.
                      if (ombre == 0 || ombre == 1) {
                        char cle[48];
                        std::snprintf(cle, sizeof cle, "arrosoir|%.6g|%d", ct, int(ombre));
                        p.cached(cle, autour, dessiner);
                      } else {
                        auto clip = p.clip(Path::rect(autour));
                        dessiner(p);
                      }
                    })
                        .frame(cadreCan.width, cadreCan.height)
                        .rotationEffect(radians(pente))
                        .scaleEffect(echelle)
                        .contentShape(Shape::rect())
                        .help("Prends l'arrosoir et glisse-le au-dessus d'un bac")
                        .onDrag(
                            [faible, c, self](const DragValue& d) mutable {
                              if (auto e = faible.lock()) self.glisseArrosoir(*e, d.location), c.invalidate();
                            },
                            [faible, c, self](const DragValue&) mutable {
                              auto e = faible.lock();
                              if (!e) return;
                              std::optional<int> cible;
                              c.withAnimation(Animation::springy(0.45, 0.7), [&] { cible = self.finArrosoir(*e); });
                              if (cible) self.arroserBac(*e, *cible, c.now());
                            },
                            espace, 1)
                        .tag("arrosoir");
    arrosoir = placer(arrosoir, {cx, cy}, cadreCan);

    // The lifted packet and the hint bubble.
    View souleve = EmptyView();
    const Graine* leve = etat->outil && etat->outil->kind == Outil::Kind::graine ? self.graine(etat->outil->id) : nullptr;
    if (leve) trace.souleve = leve->id;
    const double levee = anime(chemin + "/souleve", leve ? 1 : 0, leve ? std::nullopt : fin);
    if (!leve && levee > 0 && trace.souleve) leve = self.graine(*trace.souleve);
    if (leve) souleve = placer(sachet(*leve, true), etat->pointeur, kSachet).opacity(levee).allowsHitTesting(false);
    const double bulle = anime(chemin + "/bulle", etat->indice.message ? 1 : 0, Animation::easeOut(0.2));
    View indice = etat->indice.bulle(bulle).frame(W, 24).allowsHitTesting(false);

    trace.outil = etat->outil ? std::optional(etat->outil->kind) : std::nullopt;
    trace.dessus = etat->dessus;
    if (ressorts)
      host.requestFrameAt(now + kImageVive);
    else if (const auto pas = self.prochaineImage(*etat, bacs))
      host.requestFrameAt(now + *pas);

    return ZStack({scene.id("scene"), rangee.id("sachets"), flot.id("flot"), arrosoir.id("arrosoir"), souleve.id("souleve"), indice.id("indice")},
                  Alignment::topLeading())
        .frame(W, H, Alignment::topLeading())
        .coordinateSpace(espace)
        .contentShape(Shape::rect())
        .onContinuousHover(
            [faible, c, self](std::optional<Point> at) mutable {
              auto e = faible.lock();
              if (!e) return;
              const std::optional<int> avant = e->dessus;
              self.survol(*e, at);
              if (e->dessus != avant) c.invalidate();
            },
            espace)
        .onTapGesture(
            [faible, c, self](Point at) mutable {
              if (auto e = faible.lock()) self.toucher(*e, at, c.now()), c.invalidate();
            },
            espace)
        .tag("jardin");
  });
}

}  // namespace brim

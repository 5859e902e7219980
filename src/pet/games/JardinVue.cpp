// The garden's view: a 30 fps timeline over its view state. The stage and the
// boxes, the stream and the packets are drawn by canvases from the poses; the
// packets, the can and the whole garden carry the gestures.
#include "pet/games/JardinInteractif.h"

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

double deg(double d) { return d * M_PI / 180; }
Rect agrandi(Rect r, double d) { return {r.x - d, r.y - d, r.width + 2 * d, r.height + 2 * d}; }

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
  // The garden's frames redraw the whole row 30 times a second: the card and
  // its blurred shadow are kept as a picture.
  View v = Canvas([g, souleve](Painter& p, Size, WallTime) {
             const std::string cle = std::string("sachet|") + (souleve ? "1|" : "0|") + g.emoji + "|" + g.duree;
             p.cached(cle, {-24, -24, kSachet.width + 48, kSachet.height + 48}, [&](Painter& q) { dessinerSachet(q, g, souleve); });
           }).frame(kSachet.width, kSachet.height);
  if (souleve) return v.scaleEffect(1.15).rotationEffect(deg(-10));
  return v;
}

// A view of `size` whose centre sits at `centre` of a top-leading stack.
View placer(View v, Point centre, Size size) {
  return v.frame(size.width, size.height).offset(centre.x - size.width / 2, centre.y - size.height / 2);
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

void dessinerBac(Painter& p, const JardinInteractif::PoseBac& b, double leve, double t) {
  const double w = b.w;
  if (!(w > 0)) return;
  auto monte = p.translate(0, -leve);
  // Blurs work on the clip's whole area: each one gets a clip just around
  // what it softens, or a frame would blur the whole garden several times.
  if (b.halo) {
    const Rect halo{b.p.x - 0.625 * w, b.p.y - 0.25 * w, 1.25 * w, 0.5 * w};
    auto autour = p.clip(Path::rect(agrandi(halo, 14)));
    auto flou = p.blur(4);
    p.fill(Path::ellipse(halo), *b.halo);
  }
  {
    const Bac bac{w, b.mouille};
    auto autour = p.clip(Path::rect(agrandi({b.p.x - bac.frame().width / 2, b.p.y - bac.frame().height / 2, bac.frame().width, bac.frame().height}, 12)));
    bac.draw(p, b.p);
  }
  switch (b.quoi) {
    case JardinInteractif::Pousse::rien:
      break;
    case JardinInteractif::Pousse::semis:
      p.fill(Path::circle(b.plante, 0.035 * w), kGraine);
      break;
    case JardinInteractif::Pousse::pousse:
    case JardinInteractif::Pousse::plante:
      PlanteDessin{b.emoji, b.croissance, t, b.s}.draw(p, b.plante);
      break;
    case JardinInteractif::Pousse::recolte: {
      auto o = p.opacity(b.opacite);
      auto r = p.rotate(deg(b.angle), b.plante);
      p.text(b.emoji, {Font::system(0.32 * w * b.echelle), Color::black()}, b.plante, UnitPoint::center());
      break;
    }
  }
  if (b.scintille) {
    const double side = 1.2 * 0.14 * w;
    const Point c{b.p.x + 0.3 * w, b.p.y - 0.5 * w + 3 * std::sin(3 * t)};
    p.symbol("sparkle", {c.x - side / 2, c.y - side / 2, side, side}, kScintille.opacity(std::clamp(0.5 + 0.5 * std::sin(4 * t), 0.0, 1.0)));
  }
  if (b.pluie) {
    for (int k = 0; k < 9; ++k)
      p.fill(Path::ellipse(JardinInteractif::goutteDePluie(b.p, w, k, t)), kPluie.opacity(JardinInteractif::opaciteDePluie(k, t, *b.pluie)));
  }
  dessinerLabel(p, b);
  Etincelles{b.age, b.etincellesT0, b.etincelles, 0.5 * w}.draw(p);
}
}  // namespace

View JardinInteractif::body() const {
  return TimelineView(1.0 / 30, [self = *this](BuildContext& ctx, WallTime date) {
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
      const double survol = host.animate(chemin + "/leve" + n, etat->dessus == i ? 3 : 0, survolAnim);
      leves[k] = etat->cible == i ? 3 : survol;
      // A label's opacity follows the hover with the same spring.
      b.labelOpacite = host.animate(chemin + "/label" + n, b.labelOpacite, survolAnim);
      // The halo shows at once and fades out when the drag ends.
      if (b.halo) trace.halo[k] = *b.halo;
      const double halo = host.animate(chemin + "/halo" + n, b.halo ? 1 : 0, b.halo ? std::nullopt : fin);
      b.halo = halo > 0 ? std::optional(trace.halo[k].opacity(halo)) : std::nullopt;
      // The hover hint of an empty box fades in and out with the hover.
      if (b.labelIndice) trace.indice[k] = b.label;
      const double indice = host.animate(chemin + "/indice" + n, b.labelIndice ? 1 : 0, survolChange ? std::optional(survolAnim) : fin);
      if (!b.labelIndice && b.label.empty() && indice > 0 && !trace.indice[k].empty() && !self.caseDe(i)) {
        b.label = trace.indice[k];
        b.labelIndice = true;
        b.labelTaille = std::max(8.0, 0.12 * b.w);
      }
      if (b.labelIndice) b.labelOpacite = indice;
      // The can's rain over the box it pours on fades out with the can's
      // return (a watering it accepted rains on by itself).
      const bool arroseMaintenant = (arrosoirTenu && etat->cible == i) || self.apercuArrosoir_ == i;
      const double pluie = host.animate(chemin + "/pluie" + n, arroseMaintenant ? 1 : 0, arroseMaintenant ? std::nullopt : fin);
      if (!arroseMaintenant && pluie > 0) b.pluie = std::max(b.pluie.value_or(0), pluie);
    }
    const double iw = self.iw();
    const Point centre = self.centre();
    View scene = Canvas([bacs, leves, iw, centre, t](Painter& p, Size, WallTime) {
                   if (iw > 0) Ilot{Ilot::Sol::jardin, iw, t}.draw(p, {centre.x, centre.y + 0.03 * iw});
                   for (std::size_t i = 0; i < bacs.size(); ++i) dessinerBac(p, bacs[i], leves[i], t);
                 }).frame(W, H).allowsHitTesting(false);

    // The packet row.
    std::vector<View> paquets;
    for (const Graine& g : self.graines_) {
      const bool tenu = etat->outil && etat->outil->kind == Outil::Kind::graine && etat->outil->id == g.id;
      const bool choisi = etat->choisie == g.id;
      const double echelle = host.animate(chemin + "/sachet/" + g.id, choisi ? 1.12 : 1, Animation::springy(0.3, 0.7));
      const double contour = host.animate(chemin + "/contour/" + g.id, choisi ? 1 : 0, Animation::springy(0.3, 0.7));
      const double opacite = host.animate(chemin + "/tenu/" + g.id, tenu ? 0.25 : 1,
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
    const double cx = host.animate(chemin + "/can/x", can.position.x, retour, host.pointTolerance());
    const double cy = host.animate(chemin + "/can/y", can.position.y, retour, host.pointTolerance());
    const double pente = host.animate(chemin + "/can/pente", can.inclinaison, retour, 0.05);
    const double echelle = host.animate(chemin + "/can/echelle", can.echelle, retour, 0.002);
    const double usage = host.animate(chemin + "/can/usage", can.enUsage ? 1 : 0, retour);
    const double filet = host.animate(chemin + "/can/filet", can.verse ? 1 : 0, retour);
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
    View arrosoir = Canvas([ct, ombre](Painter& p, Size s, WallTime) {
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
                        .rotationEffect(deg(pente))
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
    const double levee = host.animate(chemin + "/souleve", leve ? 1 : 0, leve ? std::nullopt : fin);
    if (!leve && levee > 0 && trace.souleve) leve = self.graine(*trace.souleve);
    if (leve) souleve = placer(sachet(*leve, true), etat->pointeur, kSachet).opacity(levee).allowsHitTesting(false);
    const double bulle = host.animate(chemin + "/bulle", etat->indice.message ? 1 : 0, Animation::easeOut(0.2));
    View indice = etat->indice.bulle(bulle).frame(W, 24).allowsHitTesting(false);

    trace.outil = etat->outil ? std::optional(etat->outil->kind) : std::nullopt;
    trace.dessus = etat->dessus;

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

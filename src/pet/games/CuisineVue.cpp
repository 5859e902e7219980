// The kitchen's view: a 30 fps timeline over its view state. Canvases draw the
// stage, the stove and the pot around the ingredients (the still ones kept
// until what they show changes, the flames and the steam in their own
// rectangles), which are views of
// their own so that a click on one takes it out.
#include "pet/games/CuisineInteractive.h"

#include "pet/games/Calque.h"
#include "pet/scenes/Goutte.h"
#include "pet/scenes/Gouttes.h"
#include "pet/scenes/Ilot.h"
#include "pet/scenes/M.h"
#include "ui/ViewHost.h"

#include <cmath>
#include <cstdio>

namespace brim {

using namespace ui;

namespace {
constexpr double kAnse = 0.5523;  // cubic handle of a quarter ellipse
constexpr Color kFlammeHaut = Color::rgb(1, 0.85, 0.3);
constexpr Color kFlammeBas = Color::rgb(1, 0.4, 0.2);
constexpr Color kCorpsHaut = Color::rgb(0.95, 0.45, 0.35);
constexpr Color kCorpsBas = Color::rgb(0.7, 0.25, 0.22);
constexpr Color kPoignee = Color::rgb(0.55, 0.2, 0.18);
constexpr Color kLevre = Color::rgb(0.98, 0.55, 0.45);
constexpr Color kBoisHaut = Color::rgb(0.85, 0.65, 0.42);
constexpr Color kBoisBas = Color::rgb(0.65, 0.46, 0.3);
constexpr Color kPret = Color::rgb(1, 0.82, 0.4);

double deg(double d) { return d * M_PI / 180; }
Color gris(double g) { return Color::rgb(g, g, g); }
Rect centreSur(Point c, double w, double h) { return {c.x - w / 2, c.y - h / 2, w, h}; }
LinearGradient degrade(Color a, Color b, Rect r) { return LinearGradient::even({a, b}, {r.x, r.y}, {r.x, r.maxY()}); }

double basFlammes(Point bord, double pw) { return bord.y + 0.62 * pw; }

// The stove's plate, without its flames.
void dessinerRechaud(Painter& p, Point bord, double pw) {
  const double y0 = basFlammes(bord, pw);
  const Rect plaque = centreSur({bord.x, y0 + 0.2 * pw}, 1.35 * pw, 0.42 * pw);
  p.fill(Path::roundedRect(plaque, 4, CornerStyle::continuous), degrade(gris(0.95), gris(0.72), plaque));
  for (int s : {-1, 1}) p.fill(Path::circle({plaque.midX() + s * 0.16 * pw, plaque.midY() - 1.5}, 0.05 * pw), gris(0.35));
}

// What the five flames can cover, whatever their height.
Rect cadreFlammes(Point bord, double pw) {
  const double y0 = basFlammes(bord, pw);
  return {bord.x - 0.35 * pw, y0 - 0.18 * pw, 0.7 * pw, 0.22 * pw};
}

void dessinerFlammes(Painter& p, Point bord, double pw, double t) {
  const double y0 = basFlammes(bord, pw);
  for (int i = 0; i < 5; ++i) {
    const double h = 0.7 + 0.3 * std::sin(17 * t + 2.1 * i);
    const Rect r = centreSur({bord.x - 0.3 * pw + 0.15 * pw * i, y0 - 0.07 * pw * h}, 0.1 * pw, 0.2 * pw * h);
    p.fill(Goutte::path(r), degrade(kFlammeHaut, kFlammeBas, r));
  }
}

void dessinerCuillere(Painter& p, const CuisineInteractive::PoseCuillere& c) {
  const Rect r = centreSur(c.centre, c.taille.width, c.taille.height);
  auto tourne = p.rotate(deg(c.angle), c.basDuManche);
  p.fill(Path::capsule(r), degrade(kBoisHaut, kBoisBas, r));
}

// Mouth, liquid with its drop ring, and the spoon when it is behind the pot.
void dessinerFond(Painter& p, Point bord, double pw, Color liquide, bool auDessus, const CuisineInteractive::PoseCuillere& c) {
  p.fill(Path::ellipse(centreSur(bord, pw, 0.32 * pw)), gris(0.2));
  const Rect l = centreSur({bord.x, bord.y + 0.03 * pw}, 0.86 * pw, 0.24 * pw);
  p.fill(Path::ellipse(l), liquide);
  if (auDessus) p.stroke(Path::ellipse(l), Color::white(0.8), StrokeStyle{2, LineCap::butt, StrokePlacement::inside});
  if (!c.devant) dessinerCuillere(p, c);
}

// Body, highlight, handles, front lip and the spoon in front.
void dessinerDevant(Painter& p, Point bord, double pw, const CuisineInteractive::PoseCuillere& c) {
  const Rect corps = centreSur({bord.x, bord.y + 0.25 * pw}, pw, 0.5 * pw);
  p.fill(Path::roundedRect(corps, 0.18 * pw, CornerStyle::continuous), degrade(kCorpsHaut, kCorpsBas, corps));
  p.fill(Path::capsule({corps.x + 0.1 * pw, corps.y + 0.08 * pw, 0.1 * pw, 0.26 * pw}), Color::white(0.35));
  for (int s : {-1, 1}) p.fill(Path::capsule(centreSur({bord.x + s * 0.55 * pw, bord.y + 0.1 * pw}, 0.16 * pw, 0.07 * pw)), kPoignee);
  const double rx = pw / 2, ry = 0.16 * pw;
  Path levre;
  levre.moveTo({bord.x + rx, bord.y})
      .cubicTo({bord.x + rx, bord.y + kAnse * ry}, {bord.x + kAnse * rx, bord.y + ry}, {bord.x, bord.y + ry})
      .cubicTo({bord.x - kAnse * rx, bord.y + ry}, {bord.x - rx, bord.y + kAnse * ry}, {bord.x - rx, bord.y});
  p.stroke(levre, kLevre, 0.04 * pw);
  if (c.devant) dessinerCuillere(p, c);
}

// What the four puffs can cover: each rises 0.9 pw from the mouth, sways
// 0.07 pw and grows to 0.37 pw, with the 8 points its blur and clip add.
Rect cadreVapeur(Point bord, double pw) {
  const double marge = 0.19 * pw + 8;
  return {bord.x - 0.27 * pw - marge, bord.y - 0.9 * pw - marge, 0.73 * pw + 2 * marge, 0.9 * pw + 2 * marge};
}

void dessinerVapeur(Painter& p, Point bord, double pw, double t, bool plein) {
  const double base = plein ? 0.45 : 0.15;
  for (int k = 0; k < 4; ++k) {
    const double q = 0.6 * t + 0.25 * k;
    const double u = q - std::trunc(q);
    const double d = pw * (0.12 + 0.25 * u);
    const Point c{bord.x - 0.2 * pw + 0.13 * pw * k + 0.07 * pw * std::sin(6 * u + k), bord.y - 0.9 * pw * u};
    // A blurred puff is kept as a picture per quarter point of diameter: the
    // steam moves at every frame, and blurring it afresh each time cost more
    // than the rest of the pot. The clip keeps the fade's layer to the puff.
    const double dq = std::round(d * 4) / 4;
    const Rect cadre = centreSur(c, dq + 16, dq + 16);
    auto autour = p.clip(Path::rect(cadre));
    auto fondu = p.opacity(base * (1 - u));
    char cle[40];
    std::snprintf(cle, sizeof cle, "vapeur|%.2f", dq);
    p.cached(cle, cadre, [&](Painter& q) {
      auto flou = q.blur(2);
      q.fill(Path::circle(c, dq / 2), Color::white());
    });
  }
}

View placer(View v, Point centre, Size size) {
  return v.frame(size.width, size.height).offset(centre.x - size.width / 2, centre.y - size.height / 2);
}


std::string cleDe(const char* quoi, std::initializer_list<double> valeurs) {
  std::string cle = quoi;
  char nombre[32];
  for (double v : valeurs) {
    std::snprintf(nombre, sizeof nombre, "|%.12g", v);
    cle += nombre;
  }
  return cle;
}
}  // namespace

View CuisineInteractive::body() const {
  return TimelineView(1.0 / 30, [self = *this](BuildContext& ctx, WallTime date) {
    auto& slot = ctx.state<std::shared_ptr<CuisineEtat>>("cuisine");
    if (!slot) slot = std::make_shared<CuisineEtat>();
    std::shared_ptr<CuisineEtat> etat = slot;
    std::weak_ptr<CuisineEtat> faible = etat;
    BuildContext c = ctx;
    etat->redessiner = [c]() mutable { c.invalidate(); };
    etat->indice.redessiner = etat->redessiner;
    ViewHost& host = ctx.host();
    const double t = secondsSinceReferenceDate(self.fixe_.value_or(date));
    const double now = ctx.now();
    const double W = self.width_, H = self.height_;
    const double pw = self.pw();
    const Point bord = self.bord();
    const std::vector<std::string> pot = self.marmite_.lire ? self.marmite_.lire() : std::vector<std::string>{};
    const Color liquide = couleurLiquide(pot.size());
    const double phi = angleTouille(*etat, now);
    const PoseCuillere cuillere = self.cuillere(phi);
    const bool auDessus = etat->auDessus;
    const double iw = self.iw();
    const Point centre = self.centre();
    const bool dessinable = pw > 0;

    // The still layers (the stage, the stove, the pot) are drawn again only
    // when what they show changes; the flames and the steam move at every
    // tick, each in its own rectangle.
    const Rect tout{0, 0, W, H};
    const std::string cleCuillere = cleDe("", {cuillere.centre.x, cuillere.centre.y, cuillere.angle, double(cuillere.devant)});
    const std::string cleScene = cleDe("", {W, H, bord.x, bord.y, pw, iw, centre.x, centre.y});
    View plaque = calque("plaque" + cleScene, tout, [=](Painter& p) {
      if (!dessinable) return;
      Ilot{Ilot::Sol::cuisine, iw, t}.draw(p, {centre.x, centre.y + 0.06 * iw});
      dessinerRechaud(p, bord, pw);
    });
    View flammes = !dessinable ? EmptyView() : calque(cleDe("flammes", {bord.x, bord.y, pw, t}), cadreFlammes(bord, pw), [=](Painter& p) {
      dessinerFlammes(p, bord, pw, t);
    });
    View fond = calque("fond" + cleScene + cleDe("", {liquide.red, liquide.green, liquide.blue, liquide.alpha, double(auDessus)}) + cleCuillere, tout,
                       [=](Painter& p) {
                         if (dessinable) dessinerFond(p, bord, pw, liquide, auDessus, cuillere);
                       });

    // The ingredients, each with its splash beneath the pot's body.
    std::vector<View> elements;
    std::vector<Gouttes> eclaboussures;
    for (int i = 0; i < int(pot.size()); ++i) {
      const PoseIngredient pose = self.ingredient(*etat, i, t, now);
      const double taille = 0.3 * pw;
      const std::string emoji = self.emoji_ ? self.emoji_(pot[std::size_t(i)]) : std::string();
      View v = Text(emoji, {Font::system(std::max(1.0, taille)), Color::black()})
                   .fixedSize()
                   .rotationEffect(deg(pose.angle))
                   .contentShape(Shape::rect())
                   .help("Clique pour le ressortir")
                   .onTapGesture([faible, c, self, i]() mutable {
                     if (auto e = faible.lock()) c.withAnimation(Animation::springy(0.3, 0.825), [&] { self.retirer(*e, i); });
                   })
                   .tag("ingredient:" + std::to_string(i));
      elements.push_back(placer(v, pose.centre, {std::max(1.0, 1.4 * taille), std::max(1.0, 1.4 * taille)}).id("slot" + std::to_string(i)));
      if (pose.age > 0.38 && pose.age < 0.88) {
        Gouttes g;
        g.t = pose.age, g.t0 = 0.38, g.centre = self.repos(i, t, phi, etat->touille.has_value()), g.force = 0.35 * pw, g.n = 7;
        g.couleur = liquide, g.duree = 0.5;
        eclaboussures.push_back(g);
      }
    }
    View gouttes = eclaboussures.empty() ? EmptyView()
                                          : Canvas([eclaboussures](Painter& p, Size, WallTime) {
                                              for (const Gouttes& g : eclaboussures) g.draw(p);
                                            }).frame(W, H).allowsHitTesting(false);
    View devant = calque("devant" + cleScene + cleCuillere, tout, [=](Painter& p) {
      if (dessinable) dessinerDevant(p, bord, pw, cuillere);
    });
    const bool plein = !pot.empty();
    View vapeur = !dessinable ? EmptyView()
                              : calque(cleDe("vapeur", {bord.x, bord.y, pw, t, double(plein)}), cadreVapeur(bord, pw),
                                       [=](Painter& p) { dessinerVapeur(p, bord, pw, t, plein); });

    // The stir button.
    const bool pret = pot.size() >= 2 && !etat->touille;
    const std::string label = etat->touille ? "Ça mijote…" : "🥄 Touiller";
    View bouton = Button(
                      [faible, c, self]() mutable {
                        if (auto e = faible.lock()) self.touiller(e, c.now()), c.invalidate();
                      },
                      [label, pret](const ButtonState&) {
                        return Text(label, {Font::system(11.5, Font::heavy).withRounded(), pret ? Color::black() : Color::white(0.6)})
                            .fixedSize()
                            .padding(EdgeInsets{5, 12, 5, 12})
                            .background(Capsule(pret ? kPret : Color::white(0.1)));
                      })
                      .tag("touiller");
    bouton = bouton.frame(96, 28).offset(48 - 48, H - 14 - 14);

    // The shelf.
    const Etagere grille = self.etagereVue();
    std::vector<View> etagere{placer(RoundedRectangle(12, Color::white(0.04)), {grille.bande.midX(), grille.bande.midY()},
                                     {grille.bande.width, grille.bande.height})
                                  .allowsHitTesting(false)
                                  .id("bande")};
    if (self.ingredients_.empty())
      etagere.push_back(placer(Text("Placard vide", {Font::system(10.5, Font::semibold), Color::white(0.4)}).fixedSize(),
                               {grille.bande.midX(), grille.bande.midY()}, {grille.bande.width, grille.bande.height})
                            .allowsHitTesting(false)
                            .id("placard-vide"));
    for (int k = 0; k < int(self.ingredients_.size()); ++k) {
      const IngredientDispo& j = self.ingredients_[std::size_t(k)];
      const Rect cel = grille.cellule(k);
      const bool tenu = etat->tenu == j.id;
      View tuile = ZStack({RoundedRectangle(9, Color::white(tenu ? 0.04 : 0.09)),
                           Text(j.emoji, {Font::system(std::max(1.0, std::min(20.0, 0.55 * grille.cote))), Color::black()}).fixedSize(),
                           Text(std::to_string(j.n), {Font::system(9, Font::heavy).withRounded(), Color::white(0.75)})
                               .fixedSize()
                               .padding(3)
                               .frame(FlexFrame{0, kUnbounded, 0, kUnbounded, Alignment::bottomTrailing()})})
                       .frame(grille.tuile, grille.cote)
                       .opacity(j.n >= 1 ? 1 : 0.3)
                       .contentShape(Shape::rect())
                       .help(j.nom + " : glisse-le dans la marmite (ou clique)")
                       .onTapGesture(
                           [faible, c, self, j](Point at) mutable {
                             if (auto e = faible.lock()) self.deposer(*e, j, at, c.now()), c.invalidate();
                           },
                           espace)
                       .onDrag(
                           [faible, c, self, j](const DragValue& d) mutable {
                             if (auto e = faible.lock()) self.glisser(*e, j, d.location), c.invalidate();
                           },
                           [faible, c, self, j](const DragValue& d) mutable {
                             if (auto e = faible.lock()) self.lacher(*e, j, d.location, c.now()), c.invalidate();
                           },
                           espace, 2)
                       .tag("bocal:" + j.id);
      etagere.push_back(placer(tuile, {cel.midX(), cel.midY()}, {grille.tuile, grille.cote}).id("bocal" + j.id));
    }

    // The held jar and the hint.
    View tenu = EmptyView();
    if (etat->tenu)
      tenu = placer(Text(self.emoji_ ? self.emoji_(*etat->tenu) : std::string(), {Font::system(26), Color::black()})
                        .fixedSize()
                        .shadow(Color::black(0.4), 6, 0, 6)
                        .scaleEffect(1.1)
                        .rotationEffect(deg(-8)),
                    etat->pointeur, {40, 40})
                 .allowsHitTesting(false);
    const double bulle = host.animate(ctx.path() + "/bulle", etat->indice.message ? 1 : 0, Animation::easeOut(0.2));
    // Centred 12 points down, or just under what the caller keeps clear.
    const double yIndice = std::max(12.0, self.indiceSous_ + 12);
    View indice =
        placer(etat->indice.bulle(bulle), {self.scene() / 2, yIndice}, {std::max(0.0, self.scene()), 24}).allowsHitTesting(false);

    // Named layers: the pot's and the shelf's element counts vary, and no
    // layer may change identity (a pressed button would lose its press).
    std::vector<View> couches{plaque.id("plaque"), flammes.id("flammes"), fond.id("fond")};
    for (auto& e : elements) couches.push_back(e);
    couches.push_back(gouttes.id("gouttes"));
    couches.push_back(devant.id("devant"));
    couches.push_back(vapeur.id("vapeur"));
    couches.push_back(bouton.id("bouton"));
    for (auto& e : etagere) couches.push_back(e);
    couches.push_back(tenu.id("tenu"));
    couches.push_back(indice.id("indice"));
    return ZStack(std::move(couches), Alignment::topLeading())
        .frame(W, H, Alignment::topLeading())
        .coordinateSpace(espace)
        .tag("cuisine");
  });
}

}  // namespace brim

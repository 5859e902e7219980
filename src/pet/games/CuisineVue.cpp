// The kitchen's view. Canvases draw the stage, the stove and the pot around
// the ingredients, the still ones kept until what they show changes. What
// moves at rest (the flames, each steam puff, each ingredient's bobbing)
// moves by itself at the kitchen's pace over its own few points, without a
// build; a stir or a fall builds the kitchen again at every third of a
// frame while it lasts. Each ingredient has a view of its own so that a
// click on it takes it out.
#include "pet/games/CuisineInteractive.h"

#include "base/Numbers.h"
#include "pet/games/Calque.h"
#include "pet/scenes/Goutte.h"
#include "pet/scenes/Gouttes.h"
#include "pet/scenes/Ilot.h"
#include "pet/scenes/M.h"
#include "ui/RenderCache.h"
#include "ui/ViewHost.h"

#include <pango/pango.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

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

// The kitchen's pace. The flames flicker with a period of 2π/17 s (about
// 0.37 s), cut into kPasFlammes frames: at rest everything that moves shows
// the wall clock's time on that grid, so the flames repeat every period (a
// kept picture per flame and frame) and the flames, the steam and the
// bobbing wake together, once a frame, about 11 times a second: enough for
// a flicker and for faint, blurred steam rising 4 to 5 points a frame, at a
// third of the cost of 30 (each frame's wake, walk and put on screen cost
// more than what it draws). A stir or a fall is asked for at every third of
// a frame (about 32 a second, which the host shows at its 30 at most), for
// its arc; its splash lasts until 0.88 s after the addition.
constexpr int kPasFlammes = 4;
constexpr double kImage = 2 * M_PI / 17 / kPasFlammes;
constexpr double kFinEclaboussure = 0.88;

// The frame of the kitchen's grid (of frames that long) that shows wall
// time t. A tick a hair short of a frame's start (the host's due time,
// rounded) shows that frame.
double pas(double t, double duree = kImage) { return std::floor(t / duree + 1e-4); }

// The wall clock's seconds at host time h (monotonic seconds), from their
// difference at the build; or the still picture's fixed moment.
struct Horloge {
  double fixe = NAN;
  double decalage = 0;
  double mur(double h) const { return std::isnan(fixe) ? h + decalage : fixe; }
  // The grid's frame at host time h, and the host time the next one starts
  // (on a stopped clock, the host's own grid: a fall still moves).
  double image(double h) const { return pas(mur(h)); }
  double suivante(double h, double duree = kImage) const {
    const double d = std::isnan(fixe) ? decalage : 0;
    return (pas(h + d, duree) + 1) * duree - d;
  }
  // The next third of a frame of the grid: the pace of a stir or a fall.
  double tiersSuivant(double h) const { return suivante(h, kImage / 3); }
  double temps(double h) const { return image(h) * kImage; }
};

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

constexpr int kFlammes = 5;

// Flame i's teardrop at frame n of the grid: the flicker at the frame's
// start, from n modulo a period so that it repeats exactly.
Rect flamme(Point bord, double pw, int i, double n) {
  const double m = n - kPasFlammes * std::floor(n / kPasFlammes);
  const double h = 0.7 + 0.3 * std::sin(2 * M_PI * m / kPasFlammes + 2.1 * i);
  return centreSur({bord.x - 0.3 * pw + 0.15 * pw * i, basFlammes(bord, pw) - 0.07 * pw * h}, 0.1 * pw, 0.2 * pw * h);
}

// The smallest rectangle on whole points around r: a picture standing on it
// lands pixel for pixel.
Rect entier(Rect r) {
  const double x0 = std::floor(r.x), y0 = std::floor(r.y);
  return {x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0};
}

// What flame i can cover, whatever its height: its base stays near
// y0 + 0.03 pw × h, its tip rises to y0 - 0.17 pw × h, h up to 1.
Rect cadreFlamme(Point bord, double pw, int i) {
  const double y0 = basFlammes(bord, pw);
  return entier({bord.x - 0.35 * pw + 0.15 * pw * i, y0 - 0.17 * pw, 0.1 * pw, 0.2 * pw});
}

// Where flame i shows at frame n. The pot's body stands over the flames'
// tips: the three middle flames stand under its flat bottom and show only
// below its edge (a point above, for the edge's soft pixels); the outer
// two show beside its rounded corners.
Rect vueFlamme(Point bord, double pw, int i, double n) {
  const Rect r = entier(flamme(bord, pw, i, n));
  if (i == 0 || i == kFlammes - 1) return r;
  const double bas = bord.y + 0.5 * pw - 1;
  const double y = std::max(r.y, bas);
  return {r.x, y, r.width, std::max(0.0, r.maxY() - y)};
}

// Frame n's place in the flames' period.
int dansLaPeriode(double n) { return std::clamp(int(n - kPasFlammes * std::floor(n / kPasFlammes)), 0, kPasFlammes - 1); }

// What the flames' picture keys share at a build: the kitchen's size and
// place, written once, so that a frame writes no number but two small ones.
std::string racineFlammes(Point bord, double pw) {
  char racine[96];
  std::snprintf(racine, sizeof racine, "cuisine.flamme|%.17g|%.17g|%.17g", pw, bord.x, bord.y);
  return racine;
}

// Each flame at each frame of the period is a picture, drawn once.
void dessinerFlamme(Painter& p, Point bord, double pw, int i, double n, std::string_view racine) {
  const Rect r = flamme(bord, pw, i, n);
  char cle[160];
  const int l = std::snprintf(cle, sizeof cle, "%.*s|%d|%d", int(racine.size()), racine.data(), i, dansLaPeriode(n));
  p.cached(std::string_view(cle, std::size_t(std::clamp(l, 0, int(sizeof cle) - 1))), entier(r),
           [&r](Painter& q) { q.fill(Goutte::path(r), degrade(kFlammeHaut, kFlammeBas, r)); });
}

void dessinerCuillere(Painter& p, const CuisineInteractive::PoseCuillere& c) {
  const Rect r = centreSur(c.centre, c.taille.width, c.taille.height);
  auto tourne = p.rotate(radians(c.angle), c.basDuManche);
  p.fill(Path::capsule(r), degrade(kBoisHaut, kBoisBas, r));
}

// Where the spoon lies at its pose.
Rect cadreCuillere(const CuisineInteractive::PoseCuillere& c) {
  const Rect r = centreSur(c.centre, c.taille.width, c.taille.height);
  const double a = radians(c.angle), cs = std::cos(a), sn = std::sin(a);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (Point q : {Point{r.x, r.y}, Point{r.maxX(), r.y}, Point{r.x, r.maxY()}, Point{r.maxX(), r.maxY()}}) {
    const double dx = q.x - c.basDuManche.x, dy = q.y - c.basDuManche.y;
    const double x = c.basDuManche.x + dx * cs - dy * sn, y = c.basDuManche.y + dx * sn + dy * cs;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  return Rect{x0, y0, x1 - x0, y1 - y0}.grownBy(1);
}

// Mouth, and liquid with its drop ring (the spoon is a layer of its own).
void dessinerFond(Painter& p, Point bord, double pw, Color liquide, bool auDessus) {
  p.fill(Path::ellipse(centreSur(bord, pw, 0.32 * pw)), gris(0.2));
  const Rect l = centreSur({bord.x, bord.y + 0.03 * pw}, 0.86 * pw, 0.24 * pw);
  p.fill(Path::ellipse(l), liquide);
  if (auDessus) p.stroke(Path::ellipse(l), Color::white(0.8), StrokeStyle{2, LineCap::butt, StrokePlacement::inside});
}

Rect cadreFond(Point bord, double pw) { return centreSur(bord, pw, 0.32 * pw).grownBy(1); }

// Body, highlight, handles and front lip.
void dessinerDevant(Painter& p, Point bord, double pw) {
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
}

// The handles reach 0.63 pw either side; the lip's line 0.02 pw above the
// mouth's centre line; the body 0.5 pw below it.
Rect cadreDevant(Point bord, double pw) { return Rect{bord.x - 0.63 * pw, bord.y - 0.02 * pw, 1.26 * pw, 0.52 * pw}.grownBy(1); }

// A puff's blur spreads its disc by at most 3 times its radius.
constexpr double kFlou = 2;
constexpr double kMargeFlou = 3 * kFlou;

// What the four puffs can cover: each rises 0.9 pw from the mouth, sways
// 0.07 pw and grows to 0.37 pw, with what its blur spreads.
Rect cadreVapeur(Point bord, double pw) {
  const double marge = 0.19 * pw + kMargeFlou;
  return {bord.x - 0.27 * pw - marge, bord.y - 0.9 * pw - marge, 0.73 * pw + 2 * marge, 0.9 * pw + 2 * marge};
}

constexpr int kBouffees = 4;

// One puff of steam at time t: its phase u runs from the mouth up and fades.
struct Bouffee {
  Point centre;
  double diametre = 0;  // to a quarter point: see dessinerBouffee
  double opacite = 0;
  Rect cadre;  // what it covers, with what its blur spreads
};

Bouffee bouffee(Point bord, double pw, double t, bool plein, int k) {
  const double base = plein ? 0.45 : 0.15;
  const double q = 0.6 * t + 0.25 * k;
  const double u = q - std::trunc(q);
  const double d = pw * (0.12 + 0.25 * u);
  Bouffee b;
  b.centre = {bord.x - 0.2 * pw + 0.13 * pw * k + 0.07 * pw * std::sin(6 * u + k), bord.y - 0.9 * pw * u};
  b.diametre = std::round(d * 4) / 4;
  b.opacite = base * (1 - u);
  b.cadre = centreSur(b.centre, b.diametre + 2 * kMargeFlou, b.diametre + 2 * kMargeFlou);
  return b;
}

void dessinerBouffee(Painter& p, const Bouffee& b) {
  // A blurred puff is kept as a picture per quarter point of diameter: the
  // steam moves at every frame, and blurring it afresh each time cost more
  // than the rest of the pot. It fades as it is laid down: a layer and a
  // clip for the fade cost more than the puff.
  // Keyed by its diameter in quarter points, written without a float.
  char cle[40] = "cuisine.vapeur|";
  char* fin = std::to_chars(cle + 15, cle + sizeof cle, std::lround(b.diametre * 4)).ptr;
  p.cached(
      std::string_view(cle, std::size_t(fin - cle)), b.cadre,
      [&](Painter& q) {
        auto flou = q.blur(kFlou);
        q.fill(Path::circle(b.centre, b.diametre / 2), Color::white());
      },
      b.opacite);
}

// The bounds of an ingredient's glyph box, turned with it.
Rect boiteTournee(const CuisineInteractive::PoseIngredient& pose, Size glyphe) {
  const double a = radians(pose.angle), c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
  return centreSur(pose.centre, glyphe.width * c + glyphe.height * s, glyphe.width * s + glyphe.height * c).grownBy(2);
}

// As a fixed-size text turned about its centre is drawn.
void dessinerIngredient(Painter& p, const CuisineInteractive::PoseIngredient& pose, const std::string& emoji, const TextStyle& style,
                        Size glyphe) {
  auto tourne = p.rotate(radians(pose.angle), pose.centre);
  p.text(emoji, style, {pose.centre.x - glyphe.width / 2, pose.centre.y - glyphe.height / 2}, UnitPoint::topLeading(), glyphe.width + 0.01);
}

Size mesurer(RenderCache& cache, const std::string& texte, const TextStyle& style) {
  if (texte.empty()) return {0, 0};
  PangoRectangle logique;
  pango_layout_get_extents(cache.layout(texte, style, kUnbounded), nullptr, &logique);
  return {double(logique.width) / PANGO_SCALE, double(logique.height) / PANGO_SCALE};
}

// Where slot i's ingredient may be drawn, whatever the time: around its
// resting point as far as it sways, bobs, turns and swings with the stir,
// and along its fall's arc while it has one.
Rect domaineIngredient(const CuisineInteractive& k, const CuisineEtat& sien, int i, Size glyphe) {
  const Point b = k.bord();
  const double pw = k.pw();
  const double r = 0.5 * std::hypot(glyphe.width, glyphe.height) + 2;
  const double dx = 2 + (sien.touille ? 0.12 * pw : 0) + r, dy = 1.5 + r;
  const Point repos{b.x + (i - 1) * 0.24 * pw, b.y - 0.1 * pw};
  double x0 = repos.x - dx, x1 = repos.x + dx, y0 = repos.y - dy, y1 = repos.y + dy;
  if (!sien.chutes.empty()) {
    const Point d = sien.chutes.front().depart;
    // The arc stays within its ends and its control point, 30 points over
    // the higher end and more.
    const double haut = 2 * (std::min(d.y, repos.y) - 30) - (d.y + repos.y) / 2;
    x0 = std::min(x0, d.x - dx), x1 = std::max(x1, d.x + dx);
    y0 = std::min(y0, haut - dy), y1 = std::max(y1, d.y + dy);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// An ingredient at rest sways 2 points, bobs 1.5 and rocks 10 degrees, a
// few points a second: at the kitchen's pace it would move by a fraction
// of a pixel at each. Its pose at rest is shown rounded to device pixels
// (the rocking to the angle that moves its corners by one), so that a frame
// comes only once it has moved by a pixel.
CuisineInteractive::PoseIngredient poseMontree(CuisineInteractive::PoseIngredient q, double echelle, double rayon) {
  if (q.age < 0.4 || !(echelle > 0) || !(rayon > 0)) return q;
  const double cran = 180 / M_PI / (rayon * echelle);  // degrees
  q.centre = {std::round(q.centre.x * echelle) / echelle, std::round(q.centre.y * echelle) / echelle};
  q.angle = std::round(q.angle / cran) * cran;
  return q;
}

// The kitchen's time grid: the next frame of it whose pose differs from the
// one at h, looked for over half a second at most.
template <class Pose>
double prochainPas(const Pose& montree, const Horloge& horloge, double h) {
  const auto maintenant = montree(h);
  double t = horloge.suivante(h);
  const int n = int(std::ceil(0.5 / kImage));
  for (int k = 0; k < n; ++k, t += kImage) {
    const auto q = montree(t);
    if (q.centre.x != maintenant.centre.x || q.centre.y != maintenant.centre.y || q.angle != maintenant.angle) return t;
  }
  return t;
}

// A layer over `cadre` that draws in the kitchen's coordinates and moves by
// itself, asked again at each frame of the kitchen's grid (or later, as its
// `next` says).
View mouvant(Rect cadre, const Horloge& horloge, Ticking t) {
  // Well under a frame of the host (1/60 s): drawn up to a host frame late,
  // a layer must still be due at the grid's next frame, with all the others,
  // not half a frame after it on a beat of its own.
  t.interval = 1.0 / 120;
  if (!t.next) t.next = [horloge](double h) { return horloge.suivante(h); };
  t.draw = [cadre, dessin = std::move(t.draw)](Painter& p, Size s, double h) {
    auto origine = p.translate(-cadre.x, -cadre.y);
    dessin(p, s, h);
  };
  return TickingCanvas(std::move(t)).frame(std::max(0.0, cadre.width), std::max(0.0, cadre.height)).offset(cadre.x, cadre.y).allowsHitTesting(false);
}

std::size_t empreinte(std::initializer_list<double> valeurs) {
  std::size_t h = 0;
  for (double v : valeurs) h ^= std::hash<double>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// A still layer kept as a picture over `cadre`, drawn once per key: what
// moves over it lays it down again instead of drawing it again. The picture
// stands on whole points, so that it lands pixel for pixel.
View image(const std::string& cle, Rect cadre, std::function<void(Painter&)> dessin) {
  const double x0 = std::floor(cadre.x), y0 = std::floor(cadre.y);
  const Rect entier{x0, y0, std::ceil(cadre.maxX()) - x0, std::ceil(cadre.maxY()) - y0};
  return calque(cle, entier, [cle = "cuisine." + cle, entier, dessin = std::move(dessin)](Painter& p) { p.cached(cle, entier, dessin); });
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
  return Component([self = *this](BuildContext& ctx) {
    auto& slot = ctx.state<std::shared_ptr<CuisineEtat>>("cuisine");
    if (!slot) slot = std::make_shared<CuisineEtat>();
    std::shared_ptr<CuisineEtat> etat = slot;
    std::weak_ptr<CuisineEtat> faible = etat;
    BuildContext c = ctx;
    etat->redessiner = [c]() mutable { c.invalidate(); };
    etat->indice.redessiner = etat->redessiner;
    ViewHost& host = ctx.host();
    const double now = ctx.now();
    const Horloge horloge{self.fixe_ ? secondsSinceReferenceDate(*self.fixe_) : NAN, secondsSinceReferenceDate(ctx.date()) - now};
    const bool fige = self.fixe_.has_value();
    const double t = horloge.mur(now);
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

    // A stir, a fall and its splash move the spoon, the ingredients' places
    // and the drops, and the hint fades in and out: the kitchen is built
    // again at every frame while one of them lasts (see the end). At rest
    // only the flames, the steam and the ingredients' bobbing move, each by
    // itself over its own few points.
    const bool remue = etat->touille.has_value();
    bool agite = remue;
    for (const Chute& ch : etat->chutes) agite = agite || now - ch.debut < kFinEclaboussure;

    // The still layers (the stage, the stove, the pot) are pictures, made
    // again only when what they show changes.
    const std::string cleScene = cleDe("", {W, H, bord.x, bord.y, pw, iw, centre.x, centre.y});
    const Ilot ilot{Ilot::Sol::cuisine, iw, t};
    const Point centreIlot{centre.x, centre.y + 0.06 * iw};
    View plaque = !dessinable ? EmptyView()
                              // The island's blurred shadow reaches below its frame, and below the kitchen.
                              : image("plaque" + cleScene,
                                      Rect{centreIlot.x - 0.6 * iw, centreIlot.y - 0.5 * iw, 1.2 * iw,
                                           0.62 * iw + ilot.cote() + 0.8 * ilot.epaisseur()},
                                      [=](Painter& p) {
                                        ilot.draw(p, centreIlot);
                                        dessinerRechaud(p, bord, pw);
                                      });
    // Each flame moves by itself over its own few points.
    std::vector<View> flammes;
    const std::string racine = racineFlammes(bord, pw);
    for (int i = 0; dessinable && i < kFlammes; ++i) {
      const Rect cadre = cadreFlamme(bord, pw, i);
      flammes.push_back(
          (fige ? calque(cleDe("flamme", {double(i), bord.x, bord.y, pw, pas(t)}), cadre,
                         [=](Painter& p) { dessinerFlamme(p, bord, pw, i, pas(t), racine); })
                : mouvant(cadre, horloge,
                          {.look = [horloge](double h) { return std::hash<double>{}(horloge.image(h)); },
                           .reach =
                               [=](double h) {
                                 const Rect r = vueFlamme(bord, pw, i, horloge.image(h));
                                 return Rect{r.x - cadre.x, r.y - cadre.y, r.width, r.height};
                               },
                           .draw = [=](Painter& p, Size, double h) { dessinerFlamme(p, bord, pw, i, horloge.image(h), racine); }}))
              .id("flamme" + std::to_string(i)));
    }
    View fond = !dessinable ? EmptyView()
                            : image("fond" + cleScene + cleDe("", {liquide.red, liquide.green, liquide.blue, liquide.alpha, double(auDessus)}),
                                    cadreFond(bord, pw), [=](Painter& p) { dessinerFond(p, bord, pw, liquide, auDessus); });
    // The spoon, behind the pot or in front of it: a picture while it rests,
    // drawn afresh at each build of a stir.
    const std::string cleCuillere = cleDe("cuillere", {cuillere.centre.x, cuillere.centre.y, cuillere.angle});
    auto dessinCuillere = [=](Painter& p) { dessinerCuillere(p, cuillere); };
    View cuillereVue = !dessinable ? EmptyView()
                       : remue     ? calque(cleCuillere, cadreCuillere(cuillere), dessinCuillere)
                                   : image(cleCuillere, cadreCuillere(cuillere), dessinCuillere);
    View derriere = cuillere.devant ? EmptyView() : cuillereVue;
    View cuillereDevant = cuillere.devant ? cuillereVue : EmptyView();

    // The ingredients, each with its splash beneath the pot's body. Each is
    // drawn by a layer of its own over where it may go until the next build;
    // what takes its click stands where it is at this build.
    std::vector<View> elements;
    std::vector<Gouttes> eclaboussures;
    const double taille = 0.3 * pw;
    const TextStyle styleIngredient{Font::system(std::max(1.0, taille)), Color::black()};
    for (int i = 0; i < int(pot.size()); ++i) {
      const PoseIngredient pose = self.ingredient(*etat, i, t, now);
      const std::string emoji = self.emoji_ ? self.emoji_(pot[std::size_t(i)]) : std::string();
      const Size glyphe = mesurer(host.cache(), emoji, styleIngredient);
      // Only this slot's fall and the stir: what a later addition changes
      // reaches it through the next build.
      auto copie = std::make_shared<CuisineEtat>();
      copie->touille = etat->touille;
      if (auto it = std::find_if(etat->chutes.begin(), etat->chutes.end(), [&](const Chute& ch) { return ch.index == i; }); it != etat->chutes.end())
        copie->chutes.push_back(*it);
      std::shared_ptr<const CuisineEtat> sien = std::move(copie);
      const bool tombe = pose.age < 0.4;
      View dessin = EmptyView();
      if (!fige || tombe || remue) {
        const Rect cadre = domaineIngredient(self, *sien, i, glyphe);
        // At rest it shows its pose in device-pixel steps, asked again
        // when the next step comes; falling or stirred, at every frame.
        const double rayon = 0.5 * std::hypot(glyphe.width, glyphe.height);
        auto montree = [self, sien, i, horloge, echelle = host.scale(), rayon](double h) {
          return poseMontree(self.ingredient(*sien, i, horloge.temps(h), h), echelle, rayon);
        };
        dessin = mouvant(cadre, horloge,
                         {.look =
                              [montree](double h) {
                                const PoseIngredient q = montree(h);
                                return empreinte({q.centre.x, q.centre.y, q.angle});
                              },
                          .reach =
                              [montree, glyphe, cadre](double h) {
                                const Rect r = boiteTournee(montree(h), glyphe);
                                return Rect{r.x - cadre.x, r.y - cadre.y, r.width, r.height};
                              },
                          .draw = [montree, emoji, styleIngredient, glyphe](Painter& p, Size,
                                                                            double h) { dessinerIngredient(p, montree(h), emoji, styleIngredient, glyphe); },
                          .next = [montree, horloge](double h) { return prochainPas(montree, horloge, h); }});
      } else {
        const Rect cadre = boiteTournee(pose, glyphe);
        dessin = calque(cleDe("ingredient", {pose.centre.x, pose.centre.y, pose.angle, taille}) + emoji, cadre,
                        [=](Painter& p) { dessinerIngredient(p, pose, emoji, styleIngredient, glyphe); });
      }
      View cible = Rectangle(Color::clear())
                       .frame(glyphe.width, glyphe.height)
                       .rotationEffect(radians(pose.angle))
                       .contentShape(Shape::rect())
                       .help("Clique pour le ressortir")
                       .onTapGesture([faible, c, self, i]() mutable {
                         if (auto e = faible.lock()) c.withAnimation(Animation::springy(0.3, 0.825), [&] { self.retirer(*e, i); });
                       })
                       .tag("ingredient:" + std::to_string(i));
      elements.push_back(ZStack({dessin, placer(cible, pose.centre, {std::max(1.0, 1.4 * taille), std::max(1.0, 1.4 * taille)})},
                                Alignment::topLeading())
                             .frame(W, H, Alignment::topLeading())
                             .id("slot" + std::to_string(i)));
      if (pose.age > 0.38 && pose.age < 0.88) {
        Gouttes g;
        g.t = pose.age, g.t0 = 0.38, g.centre = self.repos(i, t, phi, remue), g.force = 0.35 * pw, g.n = 7;
        g.couleur = liquide, g.duree = 0.5;
        eclaboussures.push_back(g);
      }
    }
    View gouttes = eclaboussures.empty() ? EmptyView()
                                          : Canvas([eclaboussures](Painter& p, Size, WallTime) {
                                              for (const Gouttes& g : eclaboussures) g.draw(p);
                                            }).frame(W, H).allowsHitTesting(false);
    View devant = !dessinable ? EmptyView() : image("devant" + cleScene, cadreDevant(bord, pw), [=](Painter& p) { dessinerDevant(p, bord, pw); });
    const bool plein = !pot.empty();
    // Each puff moves by itself over the few points it covers.
    std::vector<View> vapeur;
    if (dessinable && fige) {
      vapeur.push_back(calque(cleDe("vapeur", {bord.x, bord.y, pw, t, double(plein)}), cadreVapeur(bord, pw), [=](Painter& p) {
        for (int k = 0; k < kBouffees; ++k) dessinerBouffee(p, bouffee(bord, pw, t, plein, k));
      }));
    } else if (dessinable) {
      const Rect cadre = cadreVapeur(bord, pw);
      for (int k = 0; k < kBouffees; ++k)
        vapeur.push_back(mouvant(cadre, horloge,
                                 {.look = [horloge](double h) { return std::hash<double>{}(horloge.image(h)); },
                                  .reach =
                                      [=](double h) {
                                        const Rect r = bouffee(bord, pw, horloge.temps(h), plein, k).cadre;
                                        return Rect{r.x - cadre.x, r.y - cadre.y, r.width, r.height};
                                      },
                                  .draw = [=](Painter& p, Size, double h) { dessinerBouffee(p, bouffee(bord, pw, horloge.temps(h), plein, k)); }})
                              .id("bouffee" + std::to_string(k)));
    }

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
                        .rotationEffect(radians(-8)),
                    etat->pointeur, {40, 40})
                 .allowsHitTesting(false);
    const std::string cleBulle = ctx.path() + "/bulle";
    const double bulle = host.animate(cleBulle, etat->indice.message ? 1 : 0, Animation::easeOut(0.2));
    agite = agite || host.animationRunning(cleBulle);
    if (agite) host.requestFrameAt(horloge.tiersSuivant(now));
    // Centred 12 points down, or just under what the caller keeps clear.
    const double yIndice = std::max(12.0, self.indiceSous_ + 12);
    View indice =
        placer(etat->indice.bulle(bulle), {self.scene() / 2, yIndice}, {std::max(0.0, self.scene()), 24}).allowsHitTesting(false);

    // Named layers: the pot's and the shelf's element counts vary, and no
    // layer may change identity (a pressed button would lose its press).
    std::vector<View> couches{plaque.id("plaque"),
                             ZStack(std::move(flammes), Alignment::topLeading()).frame(W, H, Alignment::topLeading()).id("flammes"),
                             fond.id("fond"), derriere.id("cuillere-derriere")};
    for (auto& e : elements) couches.push_back(e);
    couches.push_back(gouttes.id("gouttes"));
    couches.push_back(devant.id("devant"));
    couches.push_back(cuillereDevant.id("cuillere-devant"));
    couches.push_back(ZStack(std::move(vapeur), Alignment::topLeading()).frame(W, H, Alignment::topLeading()).id("vapeur"));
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

// The kitchen's geometry, rules and poses. The view is CuisineVue.cpp.
#include "pet/games/CuisineInteractive.h"

#include "base/Task.h"
#include "pet/scenes/M.h"

#include <algorithm>
#include <cmath>

namespace brim {

namespace {
// The stir's end: holds the view state weakly and the callback itself, so it
// cooks even when the kitchen has left the screen.
Task<void> finirTouille(std::weak_ptr<CuisineEtat> etat, std::function<void()> cuisiner) {
  co_await sleep(Seconds{CuisineInteractive::kTouille});
  if (auto e = etat.lock()) {
    // The stir is cleared and a redraw asked for before cuisiner runs, so the callback finds the
    // kitchen at rest and free to stir again.
    e->touille.reset();
    e->chutes.clear();
    if (e->redessiner) e->redessiner();
  }
  if (cuisiner) cuisiner();
}

long compter(const std::vector<std::string>& ids, const std::string& id) { return std::count(ids.begin(), ids.end(), id); }
}  // namespace

CuisineInteractive::CuisineInteractive(std::vector<IngredientDispo> ingredients, MarmiteLiaison marmite,
                                       std::function<std::string(const std::string&)> emoji, double width, double height,
                                       std::function<void()> cuisiner)
    : ingredients_(std::move(ingredients)),
      marmite_(std::move(marmite)),
      emoji_(std::move(emoji)),
      width_(width),
      height_(height),
      cuisiner_(std::move(cuisiner)) {
  // The reference jarreLibre compares later pots with; copies of this kitchen carry the same
  // count.
  if (marmite_.lire) compte_ = marmite_.lire();
}

// ---- Geometry

double CuisineInteractive::etagere() const { return std::min(0.36 * width_, 160.0); }
// For a 400 × 200 kitchen the shelf takes 144, the stage 256, and iw is min(243.2, 350) = 243.2,
// so pw is about 80.
double CuisineInteractive::iw() const { return std::min(0.95 * scene(), 1.75 * height_); }
Point CuisineInteractive::bord() const {
  const Point c = centre();
  return {c.x + 0.04 * iw(), c.y - 0.14 * iw()};
}
bool CuisineInteractive::dansLaMarmite(Point p) const {
  // An ellipse wider than the drawn mouth, to make drops easier: with pw = 80 it reaches 60 points
  // sideways and 48 up or down. A point exactly on its edge is outside.
  const Point b = bord();
  const double dx = (p.x - b.x) / (0.75 * pw()), dy = (p.y - b.y) / (0.6 * pw());
  return dx * dx + dy * dy < 1;  // NaN for a pot of no size: outside
}

// ---- Rules

void CuisineInteractive::ajouter(CuisineEtat& e, const std::string& id, Point depuis, double now) const {
  std::vector<std::string> pot = marmite_.lire ? marmite_.lire() : std::vector<std::string>{};
  if (pot.size() >= std::size_t(kPlein)) {
    e.indice.dire("La marmite est pleine (3 ingrédients)");
    return;
  }
  pot.push_back(id);
  // Taken before the pot is moved away below; it is the slot of the id just added.
  const int index = int(pot.size()) - 1;
  if (marmite_.ecrire) marmite_.ecrire(std::move(pot));
  // A fall exactly 1 s old stays.
  std::erase_if(e.chutes, [&](const Chute& c) { return now - c.debut > 1; });
  e.chutes.push_back({index, depuis, now});
}

void CuisineInteractive::retirer(CuisineEtat& e, int i) const {
  std::vector<std::string> pot = marmite_.lire ? marmite_.lire() : std::vector<std::string>{};
  // The click may carry a slot number from an earlier build, so it is checked against the pot as
  // it is now. The negative test comes first because the cast would turn -1 into a huge index.
  if (i < 0 || std::size_t(i) >= pot.size() || e.touille) return;
  pot.erase(pot.begin() + i);
  if (marmite_.ecrire) marmite_.ecrire(std::move(pot));
  // Erasing shifts the later slots down, so a fall kept by index could move to another ingredient.
  // Dropping them puts anything still falling at its resting place at once.
  e.chutes.clear();
}

void CuisineInteractive::touiller(const std::shared_ptr<CuisineEtat>& e, double now) const {
  // A second click during a stir does nothing, so cuisiner is called once per stir.
  if (e->touille) return;
  const std::size_t n = marmite_.lire ? marmite_.lire().size() : 0;
  if (n < 2) {
    e->indice.dire("Glisse au moins 2 ingrédients dans la marmite");
    return;
  }
  e->touille = now;
  finirTouille(e, cuisiner_);  // runs on its own; not stored, not cancellable
}

int CuisineInteractive::jarreLibre(const IngredientDispo& jarre) const {
  const std::vector<std::string> pot = marmite_.lire ? marmite_.lire() : std::vector<std::string>{};
  // With n = 2 and one portion in the pot when counted, a pot now holding three gives 2 added and
  // 0 free. Fewer portions than at the count give a negative number, held to 0, so the result does
  // not exceed n.
  const long ajoutes = compter(pot, jarre.id) - compter(compte_, jarre.id);
  return int(std::clamp<long>(long(jarre.n) - std::max(0L, ajoutes), -1000000, 1000000));
}

void CuisineInteractive::deposer(CuisineEtat& e, const IngredientDispo& jarre, Point depuis, double now) const {
  if (jarreLibre(jarre) < 1) return;
  ajouter(e, jarre.id, depuis, now);
}

void CuisineInteractive::glisser(CuisineEtat& e, const IngredientDispo& jarre, Point location) const {
  if (jarreLibre(jarre) < 1) return;
  e.tenu = jarre.id;
  e.pointeur = location;
  e.auDessus = dansLaMarmite(location);
}

void CuisineInteractive::lacher(CuisineEtat& e, const IngredientDispo& jarre, Point location, double now) const {
  // Decided from the drop's own location, not from auDessus, which dates from the last drag event.
  // The held jar is let go below even when the drop misses or is refused.
  if (dansLaMarmite(location)) deposer(e, jarre, location, now);
  e.tenu.reset();
  e.auDessus = false;
}

// ---- Poses

ui::Color CuisineInteractive::couleurLiquide(std::size_t n) {
  // Only a caller can make a pot longer than 3: the colour stays in range.
  const double k = std::clamp(double(n) / 3, 0.0, 1.0);
  return ui::Color::rgb(M::lerp(0.55, 1, k), M::lerp(0.78, 0.6, k), M::lerp(0.92, 0.3, k));
}

Rect CuisineInteractive::Etagere::cellule(int k) const {
  // Cells fill row by row and the grid is centred in the strip: 3 columns of 40 with two gaps of 4
  // make 128, leaving 8 points either side of a 144 strip.
  const int col = k % cols, row = k / cols;
  const double gw = cols * cote + (cols - 1) * 4.0, gh = rows * cote + (rows - 1) * 4.0;
  const double x0 = bande.x + (bande.width - gw) / 2, y0 = bande.y + (bande.height - gh) / 2;
  return {x0 + col * (cote + 4), y0 + row * (cote + 4), cote, cote};
}

CuisineInteractive::Etagere CuisineInteractive::etagereVue() const {
  Etagere r;
  const double e = etagere();
  r.bande = {width_ - e, 0, e, height_};
  // 44 is a 40 point cell plus its 4 point gap: a strip of 144 gives 136 / 44, cut to 3 columns. A
  // size that is not finite gives one.
  const double cols = std::trunc((e - 8) / 44);
  r.cols = std::isfinite(cols) ? int(std::clamp(cols, 1.0, 1000.0)) : 1;
  const int count = int(std::min<std::size_t>(ingredients_.size(), 100000));
  // Division rounded up: 7 jars in 3 columns need (3 + 7 - 1) / 3 = 3 rows. An empty shelf still
  // counts one, which keeps the division below valid.
  r.rows = std::max(1, (r.cols + count - 1) / r.cols);
  const double cote = std::min(40.0, (height_ - 8) / r.rows - 4);
  // A height too small for its rows gives empty cells rather than negative ones.
  r.cote = std::isfinite(cote) ? std::max(0.0, cote) : 0;
  // Columns are `cote` wide with 4 points between them: a tile wider than
  // cote + 4 would cover its neighbour, so it narrows instead.
  r.tuile = std::min(40.0, r.cote + 4);
  return r;
}

Point CuisineInteractive::repos(int i, double t, double phi, bool remue) const {
  const Point b = bord();
  const double p = pw();
  // The 2 * i shifts each slot's phase, so the ingredients do not swing in step.
  const double s = remue ? 0.12 * p * std::cos(phi + 2 * i) : 0;
  return {b.x + (i - 1) * 0.24 * p + 2 * std::sin(2 * t + 2 * i) + s, b.y - 0.1 * p + 1.5 * std::sin(3 * t + i)};
}

CuisineInteractive::PoseCuillere CuisineInteractive::cuillere(double phi) const {
  const Point b = bord();
  const double p = pw();
  PoseCuillere r;
  r.taille = {0.06 * p, 0.8 * p};
  r.centre = {b.x + 0.26 * p * std::cos(phi), b.y - 0.34 * p + 0.05 * p * std::sin(phi)};
  r.angle = 14 * std::cos(phi) - 22;
  r.basDuManche = {r.centre.x, r.centre.y + r.taille.height / 2};  // the pivot: it does not move
  // y grows downwards, so a positive sine is the near half of the turn, where the spoon is drawn
  // over the pot. The resting angle 0.7 falls in that half.
  r.devant = std::sin(phi) > 0;
  return r;
}

double CuisineInteractive::angleTouille(const CuisineEtat& e, double now) {
  // A full stir turns 9 × 1.1 = 9.9 radians, a little over one and a half turns. A clock read
  // before the stir began gives the resting angle.
  if (e.touille && now - *e.touille >= 0) return 9 * (now - *e.touille);
  return 0.7;
}

CuisineInteractive::PoseIngredient CuisineInteractive::ingredient(const CuisineEtat& e, int i, double t, double now) const {
  PoseIngredient r;
  // The same test as in angleTouille, so the swing and the stir angle start together.
  const bool remue = e.touille && now - *e.touille >= 0;
  const Point repose = repos(i, t, angleTouille(e, now), remue);
  auto it = std::find_if(e.chutes.begin(), e.chutes.end(), [&](const Chute& c) { return c.index == i; });
  if (it != e.chutes.end()) r.age = now - it->debut;
  // Without a recorded fall the age stays at its default 9, which counts as landed. A fall aims at
  // the resting point as it is at this moment, bobbing included, and spins up to 700 × 0.4 = 280
  // degrees.
  if (r.age < 0.4) {
    r.centre = M::arc(it->depart, repose, 30, r.age / 0.4);
    r.angle = 700 * r.age;
  } else {
    r.centre = repose;
    r.angle = 10 * std::sin(2 * t + i);
  }
  return r;
}

}  // namespace brim

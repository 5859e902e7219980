// The kitchen: geometry, shelf, poses and rules, on the view state.
#include "base/ManualQueue.h"
#include "pet/games/CuisineInteractive.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim;

namespace {
// Stands in for the owner of the pot's contents. The binding captures this object's address, so a
// Pot must stay in place and outlive the kitchen built on it; assigning ids directly is seen by
// the kitchen at its next read.
struct Pot {
  std::vector<std::string> ids;
  MarmiteLiaison liaison() {
    return {[this] { return ids; }, [this](std::vector<std::string> v) { ids = std::move(v); }};
  }
};

CuisineInteractive cuisine(Pot& pot, std::vector<IngredientDispo> jarres = {}, double w = 444, double h = 168,
                           std::function<void()> cuisiner = nullptr) {
  return CuisineInteractive(std::move(jarres), pot.liaison(), [](const std::string& id) { return id; }, w, h, std::move(cuisiner));
}
constexpr double kTol = 1e-4;
}  // namespace

// At 444 × 168 the shelf is 0.36 × 444 = 159.84, and the pot's measures follow from the remaining
// 284.16. The 600 × 120 case reaches both limits: 0.36 × 600 would be 216 but the shelf stops at
// 160, and iw stops at 1.75 × 120 = 210 instead of 0.95 × 440 = 418.
TEST(Cuisine, GeometryAtTwoSizes) {
  Pot pot;
  auto c = cuisine(pot);
  EXPECT_NEAR(c.etagere(), 159.84, kTol);
  EXPECT_NEAR(c.scene(), 284.16, kTol);
  EXPECT_NEAR(c.iw(), 269.952, kTol);
  EXPECT_NEAR(c.centre().x, 142.08, kTol);
  EXPECT_NEAR(c.centre().y, 104.16, kTol);
  EXPECT_NEAR(c.pw(), 89.08416, kTol);
  EXPECT_NEAR(c.bord().x, 152.87808, kTol);
  EXPECT_NEAR(c.bord().y, 66.36672, kTol);
  EXPECT_NEAR(0.75 * c.pw(), 66.81312, kTol);
  EXPECT_NEAR(0.6 * c.pw(), 53.450496, kTol);
  auto large = cuisine(pot, {}, 600, 120);
  EXPECT_NEAR(large.etagere(), 160, kTol);
  EXPECT_NEAR(large.scene(), 440, kTol);
  EXPECT_NEAR(large.iw(), 210, kTol);
}

// The mouth is an ellipse around bord() with half axes 0.75 pw and 0.6 pw, and a point exactly on
// it counts as outside.
TEST(Cuisine, MouthEdgeIsOutside) {
  Pot pot;
  auto c = cuisine(pot);
  const Point b = c.bord();
  const double a = 0.6 * c.pw();
  std::optional<double> bord;
  // Rounding decides whether a computed edge lands on exactly 1, so the neighbouring doubles
  // around the ellipse's top, near y = 12.916, are tried one by one until the squared distance is
  // exactly 1. A merely close value could not tell < from <=.
  for (double y = b.y - a - 1e-11, fin = y + 2e-11; y < fin; y = std::nextafter(y, fin)) {
    const double dy = (y - b.y) / a;
    if (dy * dy == 1) {
      bord = y;
      break;
    }
  }
  ASSERT_TRUE(bord);
  EXPECT_FALSE(c.dansLaMarmite({b.x, *bord}));
  // y grows downwards, so a slightly larger y at the top edge is already inside.
  EXPECT_TRUE(c.dansLaMarmite({b.x, *bord + 1e-6}));
  EXPECT_TRUE(c.dansLaMarmite(b));
  EXPECT_FALSE(c.dansLaMarmite({b.x + 0.75 * c.pw() + 0.01, b.y}));
}

TEST(Cuisine, ShelfGrid) {
  struct Case {
    int jarres;
    int rows;
    double cote, tuile;
  };
  // Below a cell of 36 points the tiles narrow to the column plus its gap,
  // so that neighbours never overlap.
  const Case cases[] = {{0, 1, 40, 40}, {9, 3, 40, 40}, {12, 4, 36, 40}, {15, 5, 28, 32}, {18, 6, 22.6667, 26.6667}};
  // The expected cells fit a height of 168 less 12 of margin and 4 between rows, capped at 40.
  // Five rows give (168 - 12 - 16) / 5 = 28, and the tile is then 28 + 4 = 32; three rows would
  // allow 49.3 and stay at 40. No jars still count as one row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jarres);
    Pot pot;
    auto k = cuisine(pot, std::vector<IngredientDispo>(std::size_t(c.jarres), IngredientDispo{"x", "•", "x", 1}));
    const auto g = k.etagereVue();
    EXPECT_EQ(g.cols, 3);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_NEAR(g.cote, c.cote, kTol);
    EXPECT_NEAR(g.tuile, c.tuile, kTol);
    for (int i = 0; i + 1 < c.jarres; ++i) {
      // Pairs that wrap to the next row are skipped, since their centres are not side by side.
      if ((i + 1) % 3) {
        EXPECT_GE(g.cellule(i + 1).midX() - g.cellule(i).midX(), g.tuile - 1e-9);  // no overlap
      }
    }
    if (c.jarres) {
      // The grid is centred in the strip.
      const Rect premier = g.cellule(0), dernier = g.cellule(c.jarres - 1);
      // Left and right margins must agree; the 8 is the two gaps of 4 between three columns.
      EXPECT_NEAR(premier.x - g.bande.x, g.bande.maxX() - (premier.x + 3 * g.cote + 8), kTol);
      EXPECT_NEAR(premier.y, 168 - dernier.maxY(), kTol);
    }
  }
  // A height too small for one row gives empty cells, never negative ones.
  Pot pot;
  for (double h : {10.0, 0.0, -5.0, double(NAN)}) {
    auto k = cuisine(pot, {{"x", "•", "x", 1}}, 444, h);
    // Comparisons with NaN are false, so this also fails if the NaN height leaks into the cell
    // size.
    EXPECT_GE(k.etagereVue().cote, 0);
    EXPECT_GE(k.etagereVue().cols, 1);
  }
}

// The colour moves in equal steps from empty to three ingredients and then holds: red goes 0.55,
// 0.7, 0.85, 1, and five ingredients look like three.
TEST(Cuisine, LiquidColourByCount) {
  const struct {
    std::size_t n;
    double r, g, b;
  } cases[] = {{0, 0.55, 0.78, 0.92}, {1, 0.7, 0.72, 0.7133}, {2, 0.85, 0.66, 0.5067}, {3, 1, 0.6, 0.3}, {5, 1, 0.6, 0.3}};
  for (auto c : cases) {
    SCOPED_TRACE(c.n);
    const auto col = CuisineInteractive::couleurLiquide(c.n);
    EXPECT_NEAR(col.red, c.r, 1e-4);
    EXPECT_NEAR(col.green, c.g, 1e-4);
    EXPECT_NEAR(col.blue, c.b, 1e-4);
  }
}

TEST(Cuisine, RestingIngredientsAndSpoon) {
  Pot pot;
  auto c = cuisine(pot);
  // Averaged over a whole period of the sway and the bob, each slot rests
  // at its place.
  const double attendu[] = {131.50, 152.88, 174.26};
  for (int i = 0; i < 3; ++i) {
    double sx = 0, sy = 0;
    const int n = 720;
    // Evenly spaced samples over one full turn cancel the sine terms, leaving the resting place
    // itself. Slots sit 0.24 pw ≈ 21.38 apart, with slot 1 at the x of the mouth's centre.
    for (int k = 0; k < n; ++k) {
      const Point p = c.repos(i, 2 * M_PI * k / n, 0.7, false);
      sx += p.x, sy += p.y;
    }
    EXPECT_NEAR(sx / n, attendu[i], 0.005);
    EXPECT_NEAR(sy / n, 57.46, 0.005);
  }
  EXPECT_NEAR(c.repos(0, 0, 0.7, false).x, 131.50, 0.005);
  EXPECT_NEAR(c.repos(0, 0, 0.7, false).y, 57.46, 0.005);
  // 0.7 is the angle angleTouille returns when nobody stirs, so this is the spoon's idle pose.
  const auto repos = c.cuillere(0.7);
  EXPECT_NEAR(repos.centre.x, 170.59, 0.005);
  EXPECT_NEAR(repos.centre.y, 38.95, 0.005);
  EXPECT_NEAR(repos.angle, -11.29, 0.005);
  EXPECT_NEAR(repos.basDuManche.y, 74.58, 0.005);
  EXPECT_TRUE(repos.devant);
  const auto depart = c.cuillere(0);
  EXPECT_NEAR(depart.angle, -8, 1e-9);
  EXPECT_FALSE(depart.devant);  // sin 0 is not above 0: behind the pot
  EXPECT_TRUE(c.cuillere(0.01).devant);
}

TEST(Cuisine, FallingIngredient) {
  Pot pot;
  pot.ids = {"carotte"};
  auto c = cuisine(pot);
  CuisineEtat e;
  const Point depart{400, 120};
  e.chutes = {{0, depart, 0}};
  const double t = 0;  // slot 0 at t = 0 rests without sway
  const Point repos = c.repos(0, t, 0.7, false);
  // Halfway through the 0.4 s fall, x is the mean of both ends, (400 + 131.5) / 2 = 265.75, and y
  // is 30 above the higher end: min(120, 57.46) - 30 = 27.46.
  auto p = c.ingredient(e, 0, t, 0.2);
  EXPECT_NEAR(p.centre.x, (depart.x + repos.x) / 2, 1e-9);
  EXPECT_NEAR(p.centre.y, std::min(depart.y, repos.y) - 30, 1e-9);
  EXPECT_NEAR(p.angle, 140, 1e-9);
  p = c.ingredient(e, 0, t, 0.4);
  EXPECT_NEAR(p.centre.x, repos.x, 1e-9);
  EXPECT_NEAR(p.centre.y, repos.y, 1e-9);
  EXPECT_NEAR(p.angle, 0, 1e-9);  // rocking: 10 sin(2t + i) at t = 0
  // An age of 9 lies far beyond the fall's 0.4 s, so a slot without an entry counts as landed.
  EXPECT_EQ(c.ingredient(e, 1, t, 0.2).age, 9);  // no entry for that slot
}

TEST(Cuisine, AddingRules) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Pot pot;
  const IngredientDispo carotte{"carotte", "🥕", "carotte", 3}, lait{"lait", "🥛", "lait", 1}, vide{"miel", "🍯", "miel", 0};
  auto c = cuisine(pot, {carotte, lait, vide});
  CuisineEtat e;
  c.deposer(e, vide, {1, 1}, 0);
  EXPECT_TRUE(pot.ids.empty());
  // Two clicks on a jar with one left, before any rebuild: it goes in once.
  c.deposer(e, lait, {1, 1}, 0);
  // The jar passed in still says one left, so the refusal has to come from what the first call
  // changed.
  c.deposer(e, lait, {1, 1}, 0.1);
  EXPECT_EQ(pot.ids, (std::vector<std::string>{"lait"}));
  c.deposer(e, carotte, {2, 2}, 0.5);
  c.deposer(e, carotte, {3, 3}, 1.5);  // the first fall is now exactly 1.5 s old
  EXPECT_EQ(pot.ids.size(), 3u);
  ASSERT_EQ(e.chutes.size(), 2u);  // the fall of 0 (1.5 s old) went; the one of 0.5 (exactly 1 s) stayed
  EXPECT_EQ(e.chutes[0].debut, 0.5);
  // The 2 is the ingredient's position in the pot, not in the list of falls, which has already
  // lost its first entry.
  EXPECT_EQ(e.chutes[1], (Chute{2, {3, 3}, 1.5}));
  EXPECT_FALSE(e.indice.message);
  c.deposer(e, vide, {1, 1}, 2);  // n 0 does nothing, also when the pot is full
  EXPECT_FALSE(e.indice.message);
  c.deposer(e, carotte, {1, 1}, 2);
  EXPECT_EQ(e.indice.message, "La marmite est pleine (3 ingrédients)");
  EXPECT_EQ(pot.ids.size(), 3u);
}

TEST(Cuisine, DragAddsOnlyInsideTheMouth) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Pot pot;
  const IngredientDispo oeuf{"oeuf", "🥚", "oeuf", 2};
  auto c = cuisine(pot, {oeuf});
  CuisineEtat e;
  c.glisser(e, oeuf, c.bord());
  EXPECT_EQ(e.tenu, "oeuf");
  EXPECT_TRUE(e.auDessus);
  // The drag had left auDessus true, yet nothing is added: the release point decides, not the last
  // hover. Either way the release clears the held jar and the hover flag.
  c.lacher(e, oeuf, {10, 10}, 1);
  EXPECT_TRUE(pot.ids.empty());
  EXPECT_FALSE(e.tenu);
  EXPECT_FALSE(e.auDessus);
  EXPECT_FALSE(e.indice.message);
  c.glisser(e, oeuf, c.bord());
  c.lacher(e, oeuf, c.bord(), 2);
  EXPECT_EQ(pot.ids, (std::vector<std::string>{"oeuf"}));
}

// Cooking falls between 1.09 s and 1.11 s after the accepted press. Until then, further presses
// and removals are ignored; afterwards the stirring mark and the falls are cleared and removal
// works again.
TEST(Cuisine, StirCooksOnceAfterItsTime) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Pot pot;
  int cuisines = 0;
  auto c = cuisine(pot, {}, 444, 168, [&] { ++cuisines; });
  auto e = std::make_shared<CuisineEtat>();
  c.touiller(e, queue.now().count());
  EXPECT_EQ(e->indice.message, "Glisse au moins 2 ingrédients dans la marmite");
  EXPECT_FALSE(e->touille);
  pot.ids = {"a", "b"};
  e->chutes = {{1, {0, 0}, 0}};
  c.touiller(e, queue.now().count());
  ASSERT_TRUE(e->touille);
  queue.advance(Seconds{0.5});
  c.touiller(e, queue.now().count());  // a second press while stirring
  c.retirer(*e, 0);                    // removal is blocked while stirring
  EXPECT_EQ(pot.ids.size(), 2u);
  queue.advance(Seconds{0.59});
  EXPECT_EQ(cuisines, 0);
  queue.advance(Seconds{0.02});
  EXPECT_EQ(cuisines, 1);
  EXPECT_FALSE(e->touille);
  EXPECT_TRUE(e->chutes.empty());
  EXPECT_EQ(pot.ids.size(), 2u);  // emptying the pot is the caller's business
  // A second stir started by the press at 0.5 s would have cooked by now.
  queue.advance(Seconds{5});
  EXPECT_EQ(cuisines, 1);
  c.retirer(*e, 0);
  EXPECT_EQ(pot.ids, (std::vector<std::string>{"b"}));
  c.retirer(*e, 5);  // out of range
  c.retirer(*e, -1);
  EXPECT_EQ(pot.ids.size(), 1u);
}

TEST(Cuisine, StirStillCooksAfterTheKitchenLeft) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Pot pot;
  pot.ids = {"a", "b"};
  int cuisines = 0;
  auto c = cuisine(pot, {}, 444, 168, [&] { ++cuisines; });
  {
    // The caller's handle to the state goes away while the stir is pending; the cooking callback
    // must run regardless of the view being gone.
    auto e = std::make_shared<CuisineEtat>();
    c.touiller(e, 0);
  }
  queue.advance(Seconds{1.2});
  EXPECT_EQ(cuisines, 1);
}

TEST(Cuisine, StirAngleFollowsTheMonotonicClock) {
  CuisineEtat e;
  EXPECT_EQ(CuisineInteractive::angleTouille(e, 10), 0.7);
  e.touille = 10;
  // Half a second of stirring adds 3.8 to the resting 0.7.
  EXPECT_NEAR(CuisineInteractive::angleTouille(e, 10.5), 4.5, 1e-12);
  EXPECT_EQ(CuisineInteractive::angleTouille(e, 9.9), 0.7);  // a frame from before the press
}

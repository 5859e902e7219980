// The garden's geometry: stage, boxes, hit test, spout and poses.
#include "pet/games/JardinInteractif.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim;

namespace {
// Null callbacks are enough here, because the one click made in these tests lands on no box.
JardinInteractif jardin(double w, double h, std::vector<std::optional<CaseJardin>> cases = {}) {
  return JardinInteractif(std::move(cases), {}, w, h, nullptr, nullptr, nullptr);
}
constexpr double kTolerance = 1e-4;
}  // namespace

// The stage height is h - 38, and iw is the smaller of 0.84 w and 2.15 times that height. For 444
// × 182 this is 2.15 × 144 = 309.6 rather than 372.96; for 400 × 238 it is 0.84 × 400 = 336 rather
// than 430. In the second case the can's home would fall at 212 - 0.55 × 336 = 27.2, so it is held
// at 0.75 × 57.12 = 42.84.
TEST(JardinGeometrie, StageAtTwoSizes) {
  struct Case {
    const char* name;
    double w, h;
    double aire, iw, cx, cy, canTaille, mx, my;
  };
  const Case cases[] = {
      {"panel size, height bound", 444, 182, 144, 309.6, 235.32, 67.68, 52.632, 65.04, 98.3304},
      {"width bound, can held at its minimum x", 400, 238, 200, 336, 212, 94, 57.12, 42.84, 127.264},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = jardin(c.w, c.h);
    EXPECT_NEAR(j.bas(), 38, kTolerance);
    EXPECT_NEAR(j.aire(), c.aire, kTolerance);
    EXPECT_NEAR(j.iw(), c.iw, kTolerance);
    EXPECT_NEAR(j.centre().x, c.cx, kTolerance);
    EXPECT_NEAR(j.centre().y, c.cy, kTolerance);
    EXPECT_NEAR(j.canTaille(), c.canTaille, kTolerance);
    EXPECT_NEAR(j.maisonArrosoir().x, c.mx, kTolerance);
    EXPECT_NEAR(j.maisonArrosoir().y, c.my, kTolerance);
  }
  EXPECT_NEAR(jardin(444, 182).ry(), 55.728, kTolerance);
}

// Boxes 0 to 2 form the upper row and 3 to 5 the lower, which is wider in both box size and
// spacing: 0.235 iw against 0.2 iw, and 0.3 iw against 0.25 iw between centres. Boxes 1 and 4
// share the same x, which the tie search relies on.
TEST(JardinGeometrie, SixBoxesAtPanelSize) {
  const struct {
    double x, y, w;
  } attendu[] = {{157.92, 42.0451, 61.92}, {235.32, 42.0451, 61.92}, {312.72, 42.0451, 61.92},
                 {142.44, 91.0858, 72.756}, {235.32, 91.0858, 72.756}, {328.2, 91.0858, 72.756}};
  auto j = jardin(444, 182);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(j.bac(i).p.x, attendu[i].x, kTolerance);
    EXPECT_NEAR(j.bac(i).p.y, attendu[i].y, kTolerance);
    EXPECT_NEAR(j.bac(i).w, attendu[i].w, kTolerance);
  }
}

// Hit ellipses overlap, and the smallest normalised distance wins. At (125, 50) box 0 gives about
// 0.94 and box 3 about 0.80, so both contain the point and 3 is chosen.
TEST(JardinGeometrie, HitTest) {
  auto j = jardin(444, 182);
  struct Case {
    const char* name;
    Point at;
    std::optional<int> box;
  };
  const Case cases[] = {
      {"hit centre of box 4", {235.32, 82.355}, 4},
      {"inside boxes 0 and 3, nearer 3", {125, 50}, 3},
      {"in the packet band", {20, 170}, std::nullopt},
      {"far outside", {-500, -500}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(j.bacSous(c.at), c.box);
  }
}

// The normalised distance as the hit test defines it, to find exact edge and
// tie points among neighbouring doubles.
double distance(const JardinInteractif& j, int i, Point p) {
  // The ellipse is centred 0.12 w above the box's point, with half axes 0.62 w and 0.55 w. The
  // exact comparisons below need the same arithmetic as the hit test, since another order of
  // operations can round differently.
  const auto b = j.bac(i);
  const double dx = (p.x - b.p.x) / (0.62 * b.w), dy = (p.y - (b.p.y - 0.12 * b.w)) / (0.55 * b.w);
  return dx * dx + dy * dy;
}

TEST(JardinGeometrie, EdgeIsOutsideAndTiesGoToTheLowerIndex) {
  auto j = jardin(444, 182);
  // A point at exactly d = 1 from box 0: the top of its ellipse, where y is
  // fine-grained enough for the distance to come out at exactly 1.
  const auto b0 = j.bac(0);
  const double c0 = b0.p.y - 0.12 * b0.w;
  std::optional<double> bordY;
  // The window spans 1e-12 on either side of the computed edge and is walked double by double;
  // near y = 0.56 that is some 18,000 steps.
  for (double y = c0 - 0.55 * b0.w - 1e-12, fin = y + 2e-12; y < fin; y = std::nextafter(y, fin))
    if (distance(j, 0, {b0.p.x, y}) == 1) {
      bordY = y;
      break;
    }
  ASSERT_TRUE(bordY) << "no double lies exactly on the edge";
  EXPECT_EQ(j.bacSous({b0.p.x, *bordY}), std::nullopt);
  EXPECT_EQ(j.bacSous({b0.p.x, *bordY + 1e-9}), 0);

  // On the common axis of boxes 1 and 4, a point at equal distance from both.
  std::optional<Point> egal;
  const auto b1 = j.bac(1);
  const auto b4 = j.bac(4);
  // Between their hit centres d1 grows and d4 shrinks: find where they
  // cross, on many verticals, and look for an exact tie around each crossing.
  const double c1 = b1.p.y - 0.12 * b1.w, c4 = b4.p.y - 0.12 * b4.w;
  // Each vertical rounds differently, so moving x by 0.01 gives a new chance of an exact tie when
  // the previous crossing had none.
  for (int k = 0; k < 400 && !egal; ++k) {
    const double x = b1.p.x + 0.01 * k;
    double lo = c1, hi = c4;
    // Bisection keeps box 1 nearer at lo and not nearer at hi, and stops once the two are adjacent
    // doubles. On the common axis they meet near y = 56.56, where both distances are about 0.42.
    for (int n = 0; n < 200 && std::nextafter(lo, hi) < hi; ++n) {
      const double mid = lo + (hi - lo) / 2;
      if (distance(j, 1, {x, mid}) < distance(j, 4, {x, mid}))
        lo = mid;
      else
        hi = mid;
    }
    // Rounding can put the exact tie a few doubles away from the crossing, so the scan backs up 20
    // and then covers 40. The tie must also lie below 1, or the point would hit neither box.
    double y = lo;
    for (int n = 0; n < 20; ++n) y = std::nextafter(y, c1);
    for (int n = 0; n < 40 && !egal; ++n, y = std::nextafter(y, c4))
      if (distance(j, 1, {x, y}) == distance(j, 4, {x, y}) && distance(j, 1, {x, y}) < 1) egal = Point{x, y};
  }
  ASSERT_TRUE(egal) << "no exact tie found";
  EXPECT_EQ(j.bacSous(*egal), 1);
}

// With y pointing down, a positive angle turns clockwise: the spout offset (0.62, -0.3) times the
// can's size of 52.632 becomes (0.3, 0.62) times it at 90°. At 42° it is the offset the can's drag
// uses.
TEST(JardinGeometrie, SpoutTurnsClockwise) {
  auto j = jardin(444, 182);
  struct Case {
    double angle;
    Point at;
    double tol;
  };
  const Case cases[] = {{0, {32.63184, -15.7896}, 1e-9}, {90, {15.7896, 32.63184}, 1e-9}, {42, {34.8155, 10.1010}, 1e-4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const Point b = j.bec({0, 0}, c.angle);
    EXPECT_NEAR(b.x, c.at.x, c.tol);
    EXPECT_NEAR(b.y, c.at.y, c.tol);
  }
}

// The box count stays at six whatever the list's length. Missing entries read as empty boxes that
// can still be hit, and entries past the sixth are never returned as a hit.
TEST(JardinGeometrie, CasesShorterOrLongerThanSix) {
  const CaseJardin c{"🥕", 0.5, false, false, "1 h"};
  auto court = jardin(444, 182, {c, c});
  EXPECT_NE(court.caseDe(1), nullptr);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(court.caseDe(i), nullptr);
  EXPECT_EQ(court.bacSous({235.32, 82.355}), 4);  // an empty box still hits
  auto long_ = jardin(444, 182, std::vector<std::optional<CaseJardin>>(8, c));
  EXPECT_NE(long_.caseDe(5), nullptr);
  for (double x = 0; x < 444; x += 7)
    for (double y = 0; y < 182; y += 7) {
      auto i = long_.bacSous({x, y});
      if (i) {
        EXPECT_LT(*i, 6);
      }
    }
}

TEST(JardinGeometrie, DegenerateSizesFindNoBox) {
  const Point probes[] = {{0, 0}, {10, 5}, {-3, 2}, {222, 91}};
  // A height of 38 leaves no stage above the packet band, and 20 leaves a negative one. Negative
  // sizes matter on their own: their sign vanishes in a squared distance, so a point could
  // otherwise seem to be inside a box.
  for (auto [w, h] : {std::pair{0.0, 182.0}, {-10.0, 182.0}, {444.0, 38.0}, {444.0, 20.0}, {double(NAN), 100.0}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    auto j = jardin(w, h);
    for (Point p : probes) EXPECT_EQ(j.bacSous(p), std::nullopt);
    JardinEtat e;
    j.toucher(e, {1, 1}, 0);  // nothing to hit, nothing fails
    EXPECT_FALSE(e.indice.message);
  }
}

// Seeds compare by their id as well as by kind; the can carries nothing that could make two of
// them differ.
TEST(JardinGeometrie, OutilEquality) {
  EXPECT_EQ(Outil::graine("carotte"), Outil::graine("carotte"));
  EXPECT_NE(Outil::graine("carotte"), Outil::graine("tomate"));
  EXPECT_NE(Outil::graine("carotte"), Outil::arrosoir());
  EXPECT_EQ(Outil::arrosoir(), Outil::arrosoir());
}

// Sizes scale with the box's width, 72.756 for box 4: the frame is 1.3 times as wide, 94.5828, and
// 1.2 times as high, 87.3072. Label text is 0.13 of the width, and the hover hint 0.12, which for
// box 1 would be 7.43 and is raised to 8.
TEST(JardinGeometrie, BoxPosesAtPanelSize) {
  auto j = jardin(444, 182, {std::nullopt, CaseJardin{"🍅", 0.5, false, false, "2 h"}, std::nullopt, std::nullopt,
                             CaseJardin{"🥔", 0.75, false, false, "48 min"}});
  JardinEtat e;
  // The last two arguments are the wall date and the monotonic time, in that order.
  const auto b4 = j.poseBac(e, 4, 0, 100);
  EXPECT_NEAR(b4.cadre.width, 94.5828, kTolerance);
  EXPECT_NEAR(b4.cadre.height, 87.3072, kTolerance);
  EXPECT_NEAR(b4.s, 48.019, 1e-3);
  EXPECT_NEAR(b4.plante.y, 69.4772, kTolerance);
  EXPECT_NEAR(b4.plante.y + b4.s / 2, 93.4867, kTolerance);  // the stem's foot
  EXPECT_NEAR(b4.labelCentre.y, 117.2779, kTolerance);
  EXPECT_NEAR(b4.labelTaille, 9.4583, kTolerance);
  EXPECT_NEAR(b4.etincelles.y, 69.259, 1e-3);
  const auto b1 = j.poseBac(e, 1, 0, 100);
  EXPECT_NEAR(b1.labelTaille, 8.0496, kTolerance);
  // Hover hints of empty boxes: box 4's own size, box 1's raised to 8.
  auto vide = jardin(444, 182);
  e.dessus = 4;
  EXPECT_NEAR(vide.poseBac(e, 4, 0, 100).labelTaille, 8.7307, kTolerance);
  e.dessus = 1;
  EXPECT_NEAR(vide.poseBac(e, 1, 0, 100).labelTaille, 8, kTolerance);
  EXPECT_EQ(vide.poseBac(e, 1, 0, 100).label, "Glisse une graine ici");
}

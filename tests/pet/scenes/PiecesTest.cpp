// The drawings the scenes share with the garden and kitchen games: their
// poses as numbers, and a few pixels where only pixels show the rule.
#include "pet/scenes/Acteur.h"
#include "pet/scenes/Arrosoir.h"
#include "pet/scenes/Bac.h"
#include "pet/scenes/Etincelles.h"
#include "pet/scenes/Goutte.h"
#include "pet/scenes/Gouttes.h"
#include "pet/scenes/Ilot.h"
#include "pet/scenes/M.h"
#include "pet/scenes/PlanteDessin.h"
#include "ui/Bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

using namespace brim;
using namespace brim::ui;

namespace {

// Rows and columns of a bitmap that hold any ink.
struct Ink {
  // Both corners are inclusive, so a height is y1 - y0 + 1. The value -1 marks a box that has met
  // no ink yet.
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  bool empty() const { return x0 < 0; }
};
// Finds the smallest box around the pixels whose alpha is strictly above the limit. With the
// default of 0 the faintest trace counts; a higher limit leaves out soft edges.
Ink inkBox(const Bitmap& b, int alphaAbove = 0) {
  Ink k;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (b.pixel(x, y).a > alphaAbove) {
        // The first hit seeds all four sides. Otherwise the minimum would stay at -1 for good.
        if (k.empty()) k = {x, y, x, y};
        k = {std::min(k.x0, x), std::min(k.y0, y), std::max(k.x1, x), std::max(k.y1, y)};
      }
  return k;
}

// Scales the 0 to 1 channels of the colour to 255 and compares them one by one. Alpha is not
// looked at.
bool near(Rgba8 p, Color c, int tol = 6) {
  return std::abs(p.r - c.red * 255) <= tol && std::abs(p.g - c.green * 255) <= tol && std::abs(p.b - c.blue * 255) <= tol;
}

}  // namespace

TEST(Ilot, ProportionsAtTheSceneWidth) {
  Ilot ilot{Ilot::Sol::marche, 210};
  // For a width of 210: 0.36 × 210 = 75.6 and 0.07 × 210 = 14.7. The frame's height is their sum,
  // 90.3.
  EXPECT_NEAR(ilot.epaisseur(), 75.6, 1e-9);
  EXPECT_NEAR(ilot.cote(), 14.7, 1e-9);
  EXPECT_NEAR(ilot.frame().height, 90.3, 1e-9);
  EXPECT_EQ(ilot.frame().width, 210);
}

TEST(Ilot, FloorTurnsToAFlatEllipseAboutAThirdOfItsWidth) {
  // Only the floor layer: its clipped, turned square.
  const double w = 200;
  Bitmap b = renderOffscreen({300, 300}, 1, [&](Painter& p) {
    Rect sq{50, 50, w, w};
    // The turn and the clip are kept in named locals so that they last until the pattern is drawn
    // at the end of the lambda.
    auto turn = p.rotation3D(69 * M_PI / 180, {1, 0, 0}, sq, UnitPoint::center(), 0.35);
    auto c = p.clip(Path::ellipse(sq));
    Ilot::motif(p, Ilot::Sol::cuisine, sq);
  });
  // Only pixels more than half opaque count, so the blurred rim does not add rows to the height.
  Ink k = inkBox(b, 128);
  ASSERT_FALSE(k.empty());
  double height = k.y1 - k.y0 + 1;
  // For a width of 200 the bounds are 71 and 75 rows: 72 to 74, with one row of play on each side.
  // The cosine of 69° alone would give about 71.7.
  EXPECT_GE(height, 0.36 * w - 1);
  EXPECT_LE(height, 0.37 * w + 1);
}

TEST(Ilot, FlatFloorsStartTheirFirstRowWithThePatternColour) {
  // The pattern square before its turn: count colour runs along the first row.
  struct Case {
    Ilot::Sol sol;
    int runs;
  };
  // An odd count ends the row in the pattern colour it began with; an even count ends it in the
  // other one.
  for (const Case& c : {Case{Ilot::Sol::bain, 9}, Case{Ilot::Sol::cuisine, 8}}) {
    SCOPED_TRACE(Ilot::nom(c.sol));
    const double s = 180;
    Bitmap b = renderOffscreen({s, s}, 1, [&](Painter& p) { Ilot::motif(p, c.sol, {0, 0, s, s}); });
    const auto k = Ilot::couleurs(c.sol);
    EXPECT_TRUE(near(b.pixel(2, 2), k.motif));
    int runs = 0;
    bool last = false;
    for (int x = 0; x < b.width(); ++x) {
      bool isMotif = near(b.pixel(x, 4), k.motif, 20);
      // Column 0 opens the first run whatever its colour, and each change of colour opens another.
      // Nine runs thus mean eight changes.
      if (x == 0 || isMotif != last) ++runs;
      last = isMotif;
    }
    EXPECT_EQ(runs, c.runs);
  }
}

// Above the floor only the white sheen shows: no streak of the floor's
// colours across the top, at the scene's width and where the kitchen and
// the garden of the pet panel stand their islands.
TEST(Ilot, NoStreakAboveTheFloor) {
  struct Stage {
    double w;
    Point centre;
  };
  for (const Stage& stage : {Stage{210, {126, 105}}, Stage{269.952, {142.08, 120.35712}}, Stage{309.6, {235.32, 76.968}}}) {
    const double w = stage.w;
    for (Ilot::Sol sol : Ilot::kSols) {
      SCOPED_TRACE(std::string(Ilot::nom(sol)) + " at " + std::to_string(w));
      const double scale = 2;
      const Point centre = stage.centre;
      Bitmap b = renderOffscreen({444, 240}, scale, [&](Painter& p) { Ilot{sol, w, 0}.draw(p, centre); });
      // Saves the pictures for viewing only when the variable names a folder; the checks below run
      // the same either way.
      if (const char* dir = std::getenv("BRIMLET_TEST_RENDERS"))
        b.writePng(std::string(dir) + "/ilot-" + Ilot::nom(sol) + "-" + std::to_string(int(w)) + ".png");
      // The floor's first opaque row, down the middle.
      const int cx = int(centre.x * scale);
      int floorTop = -1;
      // Stops at the first row with a nearly opaque pixel. If none is found the value stays -1,
      // which the next assertion rejects.
      for (int y = 0; y < b.height() && floorTop < 0; ++y)
        if (b.pixel(cx, y).a > 200) floorTop = y;
      ASSERT_GT(floorTop, int((centre.y - 0.18 * w) * scale)) << "the far edge lies nearer than 0.18 w in perspective";
      // For the 210 stage centred at y 105, the two limits are rows 134 and 151, and the floor
      // must start strictly between them.
      ASSERT_LT(floorTop, int((centre.y - 0.14 * w) * scale));
      int stray = 0, firstRow = -1;
      // The far edge is highest in the middle column, so floor colour above this row is stray at
      // any column. The row just above the edge is left out, as it may hold soft edge pixels.
      for (int y = 0; y < floorTop - 1; ++y)
        for (int x = 0; x < b.width(); ++x) {
          const Rgba8 px = b.pixel(x, y);
          const bool sheen = px.r > 230 && px.g > 230 && px.b > 230;
          // Very faint pixels are ignored, and so are nearly white ones, which belong to the
          // sheen.
          if (px.a > 8 && !sheen) {
            ++stray;
            if (firstRow < 0) firstRow = y;
          }
        }
      EXPECT_EQ(stray, 0) << "first at device row " << firstRow << ", the floor starts at " << floorTop;
    }
  }
}

TEST(Ilot, IsTheSamePictureAtEveryTime) {
  for (Ilot::Sol sol : Ilot::kSols) {
    SCOPED_TRACE(Ilot::nom(sol));
    auto draw = [&](double t) {
      return renderOffscreen({240, 120}, 1, [&](Painter& p) { Ilot{sol, 210, t}.draw(p, {120, 55}); });
    };
    Bitmap a = draw(0), b = draw(3.7);
    int differ = 0, ink = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        differ += a.pixel(x, y) != b.pixel(x, y);
        ink += a.pixel(x, y).a > 0;
      }
    // Guards the comparison below: two blank pictures would also be equal.
    EXPECT_GT(ink, 5000);
    EXPECT_EQ(differ, 0);
  }
}

TEST(Bac, SoilDarkensWithWetnessUnclamped) {
  struct Case {
    double mouille;
    Color want;
  };
  // Each channel falls in a straight line: red is 0.47 - 0.15 × wetness. At 2 that gives 0.17,
  // darker than the full wetness of 1, so capping the value would break the last row.
  const Case cases[] = {
      {0, Color::rgb(0.47, 0.34, 0.24)},
      {0.5, Color::rgb(0.395, 0.28, 0.20)},
      {1, Color::rgb(0.32, 0.22, 0.16)},
      {2, Color::rgb(0.17, 0.10, 0.08)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mouille);
    Color got = Bac{100, c.mouille}.terre();
    EXPECT_NEAR(got.red, c.want.red, 1e-9);
    EXPECT_NEAR(got.green, c.want.green, 1e-9);
    EXPECT_NEAR(got.blue, c.want.blue, 1e-9);
  }
  EXPECT_NEAR(Bac{100}.frame().width, 110, 1e-9);
  EXPECT_NEAR(Bac{100}.frame().height, 55, 1e-9);
}

TEST(PlanteDessin, GrowthStagesAtTheirThresholds) {
  struct Case {
    const char* name;
    double pousse;
    bool semis;
    double tige;
    int feuilles;
    Size feuille;
    double angle;
    Point decalage;
    double fruit;
  };
  // With size 1 the wanted lengths are fractions of the plant's size.
  const double S = 1;
  // The rows sit on both sides of each threshold. A seedling lasts until just below 0.12, the
  // second pair of leaves comes above 0.5 and the fruit above 0.8. In between, growth is linear:
  // the stem is 0.15 + 0.4 × 0.5 = 0.35 at 0.5. The fruit starts at about 0.2 and reaches 0.5.
  // Values beyond 0 to 1 act like the nearer end, and NaN acts like 0.
  const Case cases[] = {
      {"below 0", -3, true, 0, 0, {}, 0, {}, 0},
      {"0.1199", 0.1199, true, 0, 0, {}, 0, {}, 0},
      {"0.12", 0.12, false, 0.198, 2, {0.1416, 0.0796}, 28.6, {0.0696, -0.124}, 0},
      {"0.35", 0.35, false, 0.29, 2, {0.183, 0.098}, 35.5, {0.088, -0.17}, 0},
      {"0.5", 0.5, false, 0.35, 2, {0.21, 0.11}, 40, {0.1, -0.2}, 0},
      {"0.5001", 0.5001, false, 0.35004, 4, {0.210018, 0.110008}, 40.003, {0.100008, -0.20002}, 0},
      {"0.8", 0.8, false, 0.47, 4, {0.264, 0.134}, 49, {0.124, -0.26}, 0},
      {"0.8001", 0.8001, false, 0.47004, 4, {0.264018, 0.134008}, 49.003, {0.124008, -0.26002}, 0.20015},
      {"1", 1, false, 0.55, 4, {0.3, 0.15}, 55, {0.14, -0.3}, 0.5},
      {"above 1", 8, false, 0.55, 4, {0.3, 0.15}, 55, {0.14, -0.3}, 0.5},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), true, 0, 0, {}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = PlanteDessin{"🥕", c.pousse, 0, S}.pose();
    EXPECT_EQ(o.semis, c.semis);
    EXPECT_EQ(o.sway, 0);
    if (c.semis) {
      EXPECT_NEAR(o.spot.width, 0.3, 1e-12);
      EXPECT_NEAR(o.spot.height, 0.1, 1e-12);
      EXPECT_EQ(o.feuilles, 0);
      EXPECT_EQ(o.fruit, 0);
      // A seedling has only its spot, so the stem and leaf columns of its row are not compared.
      continue;
    }
    EXPECT_NEAR(o.tige.height, c.tige, 1e-9);
    EXPECT_NEAR(o.tige.width, 0.06, 1e-12);
    EXPECT_EQ(o.feuilles, c.feuilles);
    EXPECT_NEAR(o.feuille.width, c.feuille.width, 1e-9);
    EXPECT_NEAR(o.feuille.height, c.feuille.height, 1e-9);
    EXPECT_NEAR(o.angleFeuille, c.angle, 1e-9);
    EXPECT_NEAR(o.decalage.x, c.decalage.x, 1e-9);
    EXPECT_NEAR(o.decalage.y, c.decalage.y, 1e-9);
    // Ties the upper pair of leaves to the lower one: it sits 0.14 of the size higher, at each
    // stage of growth.
    EXPECT_NEAR(o.decalage.y - o.etage, c.decalage.y - 0.14, 1e-9);
    EXPECT_NEAR(o.fruit, c.fruit, 1e-9);
  }
}

TEST(PlanteDessin, SwaysWithItsClockAndWobblesWhilePulled) {
  auto pose = [](double t, double tire) { return PlanteDessin{"🥕", 1, t, 100, tire}.pose(); };
  EXPECT_NEAR(pose(M_PI / 4.4, 0).sway, 4, 1e-9);  // sin(2.2 t) = 1
  // At time 0 the idle sway is zero, which leaves only the pull's wobble. The 30 is in radians, so
  // the result is about -4.94.
  EXPECT_NEAR(pose(0, 0.5).sway, 10 * 0.5 * std::sin(30), 1e-9);
  EXPECT_NEAR(pose(0, 0).leveFruit, 8, 1e-9);
  // For size 100 the fruit is lifted by 8 at rest, and a full pull adds 15.
  EXPECT_NEAR(pose(0, 1).leveFruit, 23, 1e-9);
}

TEST(PlanteDessin, DrawsTheFruitOnlyPastItsThreshold) {
  // The carrot is the only orange ink: none at 0.8, some just above.
  auto orange = [](double pousse) {
    Bitmap b = renderOffscreen({100, 100}, 1, [&](Painter& p) { PlanteDessin{"🥕", pousse, 0, 100}.draw(p, {50, 50}); });
    int n = 0;
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x) {
        Rgba8 px = b.pixel(x, y);
        // The green range separates orange from red and yellow, and the low blue limit rules out
        // white and grey.
        n += px.a > 200 && px.r > 200 && px.g > 60 && px.g < 170 && px.b < 90;
      }
    return n;
  };
  EXPECT_EQ(orange(0.8), 0);
  // Just past the threshold the fruit is already about 20 points large, so it appears at once and
  // does not grow from nothing.
  EXPECT_GT(orange(0.8001), 20);
}

TEST(Arrosoir, IsWiderThanHighWithItsRoseBeyondTheBody) {
  Arrosoir a{40};
  // The width is 1.3 times the size: 1.3 × 40 = 52. The parentheses keep the comma inside the
  // braces from splitting the macro's arguments.
  EXPECT_EQ(a.frame(), (Size{52, 40}));
  Bitmap b = renderOffscreen({80, 60}, 1, [&](Painter& p) { a.draw(p, {40, 30}); });
  Ink k = inkBox(b, 60);
  ASSERT_FALSE(k.empty());
  // The body ends 11 points right of the centre; the rose reaches further.
  EXPECT_GT(k.x1, 40 + 11 + 8);
  // The handle's top sits 0.4 size above the centre.
  EXPECT_NEAR(k.y0, 30 - 16 - 1.2, 1.5);
}

TEST(Goutte, TipAtTheTopAndARoundBottom) {
  Path p = Goutte::path({0, 0, 10, 20});
  Rect r = p.controlBounds();
  EXPECT_NEAR(r.minY(), 0, 1e-9);
  EXPECT_NEAR(r.maxY(), 20, 1e-9);
  EXPECT_EQ(p.elements().front().p[0], (Point{5, 0}));
  // The round bottom: radius 5 about (5, 15).
  for (double a : {0.1, 0.8, 1.57, 2.4, 3.0}) {
    Point in{5 + 4.8 * std::cos(a), 15 + 4.8 * std::sin(a)};
    Point out{5 + 5.3 * std::cos(a), 15 + 5.3 * std::sin(a)};
    EXPECT_TRUE(p.contains(in)) << a;
    EXPECT_FALSE(p.contains(out)) << a;
  }
  EXPECT_TRUE(p.contains({5, 1}));
  // Near the top the shape is narrow: the middle is inside at y 1, while x 1 is still outside at y
  // 2.
  EXPECT_FALSE(p.contains({1, 2}));
}

TEST(Etincelles, FlyOutOnlyInsideTheirWindow) {
  auto at = [](double t, int n = 8) { return Etincelles{t, 2, {50, 50}, 40, n}; };
  // The window opens just after the start at 2 and is closed again at 2.9, so both ends are dark.
  // A count of zero or less shows nothing even in mid-flight.
  EXPECT_FALSE(at(2).visible());
  EXPECT_FALSE(at(2.9).visible());
  EXPECT_FALSE(at(1).visible());
  EXPECT_TRUE(at(2.45).visible());
  EXPECT_FALSE(at(2.45, 0).visible());
  EXPECT_FALSE(at(2.45, -3).visible());
  // Halfway: 0.925 of the final reach, half transparent.
  for (int i = 0; i < 8; ++i) {
    // The end is taken a hair before 2.9, while the sparks are still in flight. Dividing the
    // distances cancels each spark's own reach, so one ratio fits them all.
    auto mid = at(2.45).etincelle(i), end = at(2.9 - 1e-9).etincelle(i);
    double dMid = std::hypot(mid.at.x - 50, mid.at.y - 50), dEnd = std::hypot(end.at.x - 50, end.at.y - 50);
    EXPECT_NEAR(dMid / dEnd, 0.925, 1e-6);
    EXPECT_NEAR(mid.opacite, 0.5, 1e-9);
  }
  // A negative count must also leave the bitmap clear when drawn, not just report itself
  // invisible.
  Bitmap none = renderOffscreen({100, 100}, 1, [&](Painter& p) { at(2.45, -3).draw(p); });
  Bitmap some = renderOffscreen({100, 100}, 1, [&](Painter& p) { at(2.45).draw(p); });
  EXPECT_TRUE(inkBox(none).empty());
  EXPECT_FALSE(inkBox(some).empty());
}

TEST(Gouttes, RiseWithinTheirSpreadAndEndLower) {
  Gouttes g{0, 0, {0, 0}, 50};
  for (int i = 0; i < g.n; ++i) {
    double a = g.gouttelette(i).direction;
    // Straight up is -π/2 because y grows downwards. Each droplet may lean up to 1.2 radians to
    // either side.
    EXPECT_LE(std::fabs(a - (-M_PI / 2)), 1.2 + 1e-12);
  }
  // Just short of the full duration, the droplets must have fallen below their launch point at y
  // 0.
  g.t = g.duree * (1 - 1e-9);
  for (int i = 0; i < g.n; ++i) EXPECT_GT(g.gouttelette(i).ovale.midY(), 0) << i;
  // The last value is the duration. At zero there is no moment inside the window, not even the
  // start itself.
  Gouttes zero{0.1, 0, {0, 0}, 50, 10, {}, 0};
  EXPECT_FALSE(zero.visible());
  zero.t = 0;
  EXPECT_FALSE(zero.visible());
  EXPECT_TRUE((Gouttes{0.4, 0, {0, 0}, 50}.visible()));
  EXPECT_FALSE((Gouttes{0.4, 0, {0, 0}, 50, 0}.visible()));
}

TEST(Acteur, TurnsAboutTheBottomOfItsFrame) {
  Acteur a{.size = 100, .pied = {50, 200}};
  // The centre lies half the size above the feet: 200 - 50 = 150.
  EXPECT_EQ(a.centre(), (Point{50, 150}));
  // The actor's frame is 1.35 × size high: its bottom centre lies 0.675
  // size below the frame's centre, under the feet at `pied`.
  EXPECT_NEAR(a.pivot().y, 150 + 67.5, 1e-9);
  EXPECT_NEAR(a.pivot().x, 50, 1e-12);
  struct Case {
    double squash;
    bool miroir;
    Size want;
  };
  // A squash widens by 0.18 and flattens by 0.2 per unit: 0.5 gives 1.09 by 0.9, and a negative
  // value stretches instead. Mirroring only turns the sign of the width.
  for (Case c : {Case{0, false, {1, 1}}, {0.5, false, {1.09, 0.9}}, {-0.5, false, {0.91, 1.1}}, {0, true, {-1, 1}},
                 {0.5, true, {-1.09, 0.9}}}) {
    a.squash = c.squash;
    a.miroir = c.miroir;
    EXPECT_NEAR(a.echelle().width, c.want.width, 1e-12) << c.squash << c.miroir;
    EXPECT_NEAR(a.echelle().height, c.want.height, 1e-12) << c.squash << c.miroir;
  }
  // The figure takes over the mood and the accessory, while its own hop, breath and tilt stay at
  // zero and its shadow is off.
  const Boule b = Acteur{.mood = Boule::Mood::love, .size = 80, .accessoire = "toque"}.figure();
  EXPECT_FALSE(b.shadow);
  EXPECT_FALSE(b.plain);
  EXPECT_EQ(b.hop, 0);
  EXPECT_EQ(b.breath, 0);
  EXPECT_EQ(b.tilt, 0);
  EXPECT_EQ(b.accessoire, "toque");
  EXPECT_EQ(b.mood, Boule::Mood::love);
}

// Squashed, the figure shrinks towards the bottom of the actor's frame:
// its top comes down by a fifth of its height above that point.
TEST(Acteur, ASquashPullsTheTopTowardsTheFramesBottom) {
  auto top = [](double squash) {
    const Acteur a{.mood = Boule::Mood::calm, .size = 200, .pied = {160, 300}, .squash = squash};
    Bitmap b = renderOffscreen({320, 400}, 2, [&](Painter& p) { a.draw(p); });
    // The bitmap has two rows per point, so the row is halved to get back to points.
    return inkBox(b, 128).y0 / 2.0;
  };
  const double upright = top(0), squashed = top(1);
  const double pivot = 300 - 100 + 1.35 * 200 / 2;
  // The pivot is at 335, and a squash of 1 leaves 0.8 of the height above it. An upright top at
  // 200 would come down to 335 + 0.8 × (200 - 335) = 227.
  EXPECT_NEAR(squashed, pivot + 0.8 * (upright - pivot), 1.0) << "upright top " << upright;
}

TEST(Acteur, MirrorsAboutItsOwnCentreLine) {
  // The waving figure is lopsided; its mirror image is its picture flipped
  // about pied.x, accessory included.
  auto render = [](bool miroir) {
    const Acteur a{.arms = Boule::Arms::wave, .size = 80, .pied = {100, 150}, .accessoire = "couronne", .miroir = miroir};
    return renderOffscreen({200, 200}, 1, [&](Painter& p) { a.draw(p); });
  };
  // The feet stand at x 100 in a picture 200 wide, so flipping about them sends column x to 199 -
  // x.
  const Bitmap plain = render(false), mirrored = render(true);
  int lopsided = 0, unlike = 0, inked = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const int a = plain.pixel(x, y).a;
      inked += a > 128;
      // Compares the plain picture with its own flip. Were the figure symmetric, the mirror check
      // would pass even with no mirroring at all.
      lopsided += std::abs(a - plain.pixel(199 - x, y).a) > 128;
      unlike += std::abs(a - mirrored.pixel(199 - x, y).a) > 128;
    }
  EXPECT_GT(inked, 2000);
  EXPECT_GT(lopsided, 100);
  // A few edge pixels may round differently after the flip. Only alpha is compared, so colours
  // play no part.
  EXPECT_LT(unlike, 20);
}

/*
 * Draws and measures a whole scene from its kind, its start and a time in seconds. A frame is a
 * value built from a spec, a time and a width, so each check builds its own and nothing carries
 * over. The numeric checks read the entry and exit envelope directly; the last ones render frames
 * offscreen and measure the painted box, which ties the drawing back to those numbers.
 */
#include "pet/scenes/SceneFrame.h"
#include "pet/scenes/SceneSpec.h"
#include "ui/Bitmap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace brim;
using namespace brim::ui;

namespace {

constexpr WallTime kDebut = kReferenceDate + std::chrono::seconds(1000);

SceneFrame frame(SceneKind k, double t, double w = 250) { return SceneFrame{SceneSpec{k, kDebut}, t, w}; }

// Corners are inclusive, so a single pixel has area 1; ink counts pixels, and ink 0 marks an empty
// box whose corners stay at -1.
struct Box {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1, ink = 0;
  double area() const { return ink ? double(x1 - x0 + 1) * (y1 - y0 + 1) : 0; }
};
Box opaque(const Bitmap& b, int above = 0) {
  Box k;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (b.pixel(x, y).a > above) {
        // The first hit sets all four corners; taking the minimum with the initial -1 would pin
        // the box to the edge.
        if (!k.ink) k = {x, y, x, y, 0};
        k = {std::min(k.x0, x), std::min(k.y0, y), std::max(k.x1, x), std::max(k.y1, y), k.ink};
        ++k.ink;
      }
  return k;
}

// The frame drawn with room around its box for the overshoot.
Bitmap render(const SceneFrame& f) {
  // At width 250 the margin is 50 on each side, so the bitmap is 350 by 275 and the 1.1 overshoot
  // isn't cut off.
  const double m = 0.2 * f.w;
  return renderOffscreen({f.w + 2 * m, f.h() + 2 * m}, 1, [&](Painter& p) { f.draw(p, {m, m}); });
}

}  // namespace

TEST(SceneKind, ParsesExactRawValuesAndListsEveryKindInOrder) {
  const char* names[] = {"courses", "bain", "cuisine", "repas", "planter", "arroser", "recolter", "niveau"};
  ASSERT_EQ(kAllSceneKinds.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(rawValue(kAllSceneKinds[i]), names[i]);
    EXPECT_EQ(sceneKind(names[i]), kAllSceneKinds[i]);
  }
  for (const char* bad : {"Courses", "cuisiner", "nourrir", "", "bain "}) EXPECT_EQ(sceneKind(bad), std::nullopt) << bad;
  struct Case {
    SceneKind k;
    double d;
  };
  for (Case c : {Case{SceneKind::courses, 6.4}, {SceneKind::bain, 6.8}, {SceneKind::cuisine, 6.2}, {SceneKind::repas, 4.4},
                 {SceneKind::planter, 4.2}, {SceneKind::arroser, 4.2}, {SceneKind::recolter, 4.2}, {SceneKind::niveau, 4.8}})
    EXPECT_EQ(duree(c.k).count(), c.d) << rawValue(c.k);
}

TEST(SceneSpec, DefaultsEndAndEquality) {
  // The default start must fall between these two clock readings; both bounds are inclusive
  // because the clock may not advance between them.
  const auto before = std::chrono::system_clock::now();
  SceneSpec bain{SceneKind::bain};
  const auto after = std::chrono::system_clock::now();
  EXPECT_TRUE(bain.emojis.empty());
  EXPECT_EQ(bain.resultat, std::nullopt);
  EXPECT_EQ(bain.accessoire, std::nullopt);
  EXPECT_GE(bain.debut, before);
  EXPECT_LE(bain.debut, after);

  SceneSpec courses{SceneKind::courses, kDebut};
  EXPECT_NEAR(Seconds(courses.fin() - kDebut).count(), 6.4, 1e-6);
  SceneSpec recolter{SceneKind::recolter, kDebut};
  EXPECT_NEAR(Seconds(recolter.fin() - kDebut).count(), 4.2, 1e-6);

  SceneSpec a{SceneKind::repas, kDebut, {"🥚", "🥛"}, "x", std::nullopt};
  SceneSpec b = a;
  EXPECT_EQ(a, b);
  b.accessoire = "toque";
  EXPECT_NE(a, b);
  b = a;
  // The same emojis in another order: order counts in equality.
  b.emojis = {"🥛", "🥚"};
  EXPECT_NE(a, b);
  b = a;
  b.resultat = std::nullopt;
  EXPECT_NE(a, b);
  b = a;
  b.debut += std::chrono::milliseconds(1);
  EXPECT_NE(a, b);
}

TEST(SceneFrame, EnvelopeTable) {
  struct Case {
    double t, c, scale, tilt, opacity;
  };
  // The rows fit scale = 0.35 + 0.65 c and tilt = 35 (1 - c): at 0.05 s, c = 0.604 gives 0.743 and
  // 13.9. Opacity rises as t / 0.15, and over the last 0.4 s of the 6.4 s scene it falls to 0
  // while the scale shrinks to 0.75.
  const Case cases[] = {
      {-1, 0, 0.35, 35, 0},       {0, 0, 0.35, 35, 0},          {0.05, 0.604, 0.743, 13.9, 0.333},
      {0.096, 1.0, 1.0, 0, 0.64}, {0.156, 1.152, 1.099, -5.3, 1}, {0.35, 0.981, 0.988, 0.65, 1},
      {0.55, 1, 1, 0, 1},         {3, 1, 1, 0, 1},              {6.0, 1, 1, 0, 1},
      {6.2, 1, 0.875, 0, 0.5},    {6.4, 1, 0.75, 0, 0},         {9, 1, 0.75, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    auto v = frame(SceneKind::courses, c.t).enveloppe();
    EXPECT_NEAR(v.c, c.c, 0.002);
    EXPECT_NEAR(v.echelle, c.scale, 0.002);
    EXPECT_NEAR(v.tilt, c.tilt, 0.06);
    EXPECT_NEAR(v.opacite, c.opacity, 0.002);
  }
}

TEST(SceneFrame, OutsideTimesClampAndStayClear) {
  // NaN compares false with everything, so it needs a defined side: it counts as before the start.
  for (double t : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), -1e300}) {
    auto v = frame(SceneKind::niveau, t).enveloppe();
    EXPECT_EQ(v.opacite, 0) << t;
    EXPECT_EQ(v.echelle, 0.35) << t;
    // The sine of an infinite time is NaN, so this fails if the raw time reaches the bob.
    EXPECT_TRUE(std::isfinite(v.bob)) << t;
  }
  for (double t : {std::numeric_limits<double>::infinity(), 1e300}) {
    auto v = frame(SceneKind::niveau, t).enveloppe();
    EXPECT_EQ(v.opacite, 0) << t;
    EXPECT_EQ(v.echelle, 0.75) << t;
    EXPECT_TRUE(std::isfinite(v.bob)) << t;
  }
}

TEST(SceneFrame, StageSitsOnTheBoxAndFloorsFollowTheKind) {
  SceneFrame f = frame(SceneKind::courses, 0);
  EXPECT_EQ(f.h(), 175);
  EXPECT_EQ(f.largeurIlot(), 210);
  EXPECT_NEAR(f.centreIlot().x, 125, 1e-9);
  EXPECT_NEAR(f.centreIlot().y, 122.5, 1e-9);
  // At t = 0 the bob is zero, so the checks above see the resting centre; this time picks its
  // crest.
  f.t = M_PI / 3.2;  // sin(1.6 t) = 1
  EXPECT_NEAR(f.centreIlot().y, 122.5 + 1.5, 1e-9);

  using S = Ilot::Sol;
  struct Case {
    SceneKind k;
    S sol;
  };
  for (Case c : {Case{SceneKind::courses, S::marche}, {SceneKind::bain, S::bain}, {SceneKind::cuisine, S::cuisine},
                 {SceneKind::repas, S::salon}, {SceneKind::planter, S::jardin}, {SceneKind::arroser, S::jardin},
                 {SceneKind::recolter, S::jardin}, {SceneKind::niveau, S::fete}})
    EXPECT_EQ(SceneFrame::sol(c.k), c.sol) << rawValue(c.k);
}

TEST(SceneFrame, DefaultContentsReplaceOnlyWhatIsMissing) {
  using V = std::vector<std::string>;
  SceneSpec s{SceneKind::courses, kDebut};
  EXPECT_EQ(SceneFrame{s}.articles(), (V{"🥕", "🥚", "🥛", "🧀", "🍫"}));
  EXPECT_EQ(SceneFrame{s}.ingredients(), (V{"🥕", "🥔"}));
  EXPECT_EQ(SceneFrame{s}.platCuisine(), "🥣");
  EXPECT_EQ(SceneFrame{s}.platRepas(), "🥞");
  EXPECT_EQ(SceneFrame{s}.plante(), "🥕");
  EXPECT_EQ(SceneFrame{s}.nomNiveau(), "Niveau suivant");
  // One emoji replaces the whole default list; it is not topped up to five.
  s.emojis = {"🧀"};
  EXPECT_EQ(SceneFrame{s}.articles(), (V{"🧀"}));
  s.emojis = {"🥚", "🥛"};
  EXPECT_EQ(SceneFrame{s}.platRepas(), "🥚");
  EXPECT_EQ(SceneFrame{s}.plante(), "🥚");
  EXPECT_EQ(SceneFrame{s}.ingredients(), (V{"🥚", "🥛"}));
  s.resultat = "";
  EXPECT_EQ(SceneFrame{s}.platCuisine(), "");
  EXPECT_EQ(SceneFrame{s}.nomNiveau(), "");
}

TEST(SceneFrame, ClearBeforeTheStartAndAfterTheEndOnly) {
  for (SceneKind k : kAllSceneKinds) {
    SCOPED_TRACE(rawValue(k));
    const double D = duree(k).count();
    EXPECT_EQ(opaque(render(frame(k, -0.01))).ink, 0);
    // The end time itself is already clear: the last visible frame lies before D.
    EXPECT_EQ(opaque(render(frame(k, D))).ink, 0);
    EXPECT_EQ(opaque(render(frame(k, D + 3))).ink, 0);
    EXPECT_GT(opaque(render(frame(k, D / 2))).ink, 5000);
  }
}

TEST(SceneFrame, PopsPastItsFinalSize) {
  // At the spring's peak the stage is about 1.1 times as large as at rest
  // (the bath: nothing in it moves sideways between the two times).
  Box peak = opaque(render(frame(SceneKind::bain, 0.156)), 200);
  // Both times lie past the 0.15 s fade-in, so alpha above 200 picks the same solid parts in both.
  Box rest = opaque(render(frame(SceneKind::bain, 0.3)), 200);
  // An empty box would still give a width of 1, from -1 to -1, and a meaningless ratio.
  ASSERT_GT(rest.ink, 0);
  double ratio = (peak.x1 - peak.x0 + 1) / double(rest.x1 - rest.x0 + 1);
  const double want = frame(SceneKind::bain, 0.156).enveloppe().echelle / frame(SceneKind::bain, 0.3).enveloppe().echelle;
  EXPECT_NEAR(want, 1.11, 0.01);
  EXPECT_NEAR(ratio, want, 0.02);
}

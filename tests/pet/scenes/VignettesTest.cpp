// Each vignette's pose at its boundary times: plain numbers, no pixels.
#include "pet/scenes/Confettis.h"
#include "pet/scenes/M.h"
#include "pet/scenes/ScBain.h"
#include "pet/scenes/ScCourses.h"
#include "pet/scenes/ScCuisine.h"
#include "pet/scenes/ScNiveau.h"
#include "pet/scenes/ScPotager.h"
#include "pet/scenes/ScRepas.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim;
using Mood = Boule::Mood;
using Arms = Boule::Arms;

namespace {
constexpr double W = 250, H = 175;
// Steps just past a boundary: some phases change strictly after their time, so 1.9 still shows the
// old mood and 1.9001 the new one.
constexpr double kEps = 1e-4;
const std::vector<std::string> kAucun;
const std::vector<std::string> kCinq{"🥕", "🥚", "🥛", "🧀", "🍫"};
// Builds a vignette value; parentheses keep its commas inside one macro argument.
template <class T, class... A>
T mk(A&&... a) {
  // Braces refuse narrowing, and a forwarded literal is no longer a constant expression, so a time
  // has to be passed as a double: 9.0, not 9.
  return T{std::forward<A>(a)...};
}
}  // namespace

TEST(ScCourses, WalksStopsAndCheersOnTime) {
  struct Case {
    double t;
    double xp;  // in w
    bool walking;
    Mood mood;
    Arms arms;
    int dedans;
  };
  // A negative xp skips the position check, as in the row taken mid-walk. The pairs at 1.9 and 5.5
  // show that the boundary time still belongs to the earlier phase.
  const Case cases[] = {
      {0, 0.2, false, Mood::happy, Arms::hug, 0},
      {1.0, -1, true, Mood::happy, Arms::hug, 0},
      {1.9, 0.42, false, Mood::happy, Arms::hug, 0},
      {1.9 + kEps, 0.42, false, Mood::love, Arms::hug, 0},
      {4.3, 0.42, false, Mood::happy, Arms::hug, 5},
      {5.5, 0.62, false, Mood::happy, Arms::hug, 5},
      {5.5 + kEps, 0.62, false, Mood::excited, Arms::up, 5},
      {6.4, 0.62, false, Mood::excited, Arms::up, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    auto o = mk<ScCourses>(c.t, W, H, kCinq).pose();
    if (c.xp >= 0) {
      EXPECT_NEAR(o.xp, c.xp * W, 1e-9);
    }
    EXPECT_EQ(o.walking, c.walking);
    if (!c.walking) {
      EXPECT_EQ(o.bob, 0);
      EXPECT_EQ(o.acteur.tilt, 0);
    } else {
      EXPECT_NEAR(o.acteur.tilt, 6 + 3 * std::sin(13 * c.t), 1e-9);
    }
    EXPECT_EQ(o.acteur.mood, c.mood);
    EXPECT_EQ(o.acteur.arms, c.arms);
    EXPECT_EQ(o.cart.nDedans, c.dedans);
    EXPECT_NEAR(o.acteur.pied.x, o.xp - 0.05 * o.s, 1e-9);
  }
}

TEST(ScCourses, ArticlesFlyThenLandHigherAndSettle) {
  const double b = 0.17 * W;
  // Nothing flies before 2.0.
  for (double t : {0.0, 1.99, 2.0}) {
    auto o = mk<ScCourses>(t, W, H, kCinq).pose();
    for (const auto& v : o.vols) EXPECT_FALSE(v.visible) << t;
  }
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Launches are 0.42 s apart and each flight lasts 0.55 s, so the last of five leaves at 3.68
    // and lands at 4.23.
    const double ti = 2 + 0.42 * i;
    EXPECT_TRUE(mk<ScCourses>(ti + 0.3, W, H, kCinq).pose().vols[i].visible);
    auto at = mk<ScCourses>(ti + 0.55, W, H, kCinq).pose();
    EXPECT_FALSE(at.vols[i].visible);
    // At the landing instant the flight has ended but the cart still counts only the earlier
    // articles; the new one is counted strictly after.
    EXPECT_EQ(at.cart.nDedans, i);
    const ScCourses landed{ti + 0.55 + kEps, W, H, kCinq};
    auto after = landed.pose();
    EXPECT_EQ(after.cart.nDedans, i + 1);
    EXPECT_EQ(after.cart.dedans[i], kCinq[i]);
    // Just landed: 0.12 b above its resting place.
    const double rest = -0.08 * b - (i % 2) * 0.08 * b;
    // The tolerance covers the settling already done in the kEps since landing.
    EXPECT_NEAR(after.cart.decalage(i), rest - 0.12 * b, 1e-3 * b);
    EXPECT_NEAR(mk<ScCourses>(5.0, W, H, kCinq).pose().cart.decalage(i), rest, 1e-12);
  }
}

TEST(ScCourses, UsesAtMostFiveArticlesAndTurnsTheWheelsByTheDistance) {
  std::vector<std::string> sept = kCinq;
  sept.push_back("🍞");
  sept.push_back("🧃");
  auto o = mk<ScCourses>(6.4, W, H, sept).pose();
  EXPECT_EQ(o.montres, 5);
  EXPECT_EQ(o.cart.nDedans, 5);
  for (double w : {250.0, 100.0, 517.0}) {
    // The walk covers 0.42 w at each size, from 0.2 to 0.62; the turn stays 9.88 because wheel and
    // distance scale together. Subtracting the value at 0 removes any starting angle.
    double turned = mk<ScCourses>(6.4, w, 0.7 * w, kCinq).pose().cart.roue - mk<ScCourses>(0.0, w, 0.7 * w, kCinq).pose().cart.roue;
    EXPECT_NEAR(turned, 9.88, 0.005) << w;
  }
  auto vide = mk<ScCourses>(3.0, W, H, kAucun).pose();
  EXPECT_EQ(vide.montres, 0);
  EXPECT_EQ(vide.cart.nDedans, 0);
  // Sparkles over the cart from 5.5 s.
  EXPECT_FALSE(mk<ScCourses>(5.5, W, H, kCinq).pose().etincelles.visible());
  EXPECT_TRUE(mk<ScCourses>(5.9, W, H, kCinq).pose().etincelles.visible());
}

TEST(ScBain, HopsInBathesAndComesOutClean) {
  struct Case {
    const char* name;
    double t;
    bool dedans, ombre;
    Mood mood;
    Arms arms;
    bool sale, accessoire;
  };
  // Dirt goes strictly after 3.2 s, and the accessory shows only once out of the tub. The shadow
  // flag is the opposite of dedans in each row.
  const Case cases[] = {
      {"before", -1, false, true, Mood::curious, Arms::up, true, false},
      {"crouch", 0.5, false, true, Mood::curious, Arms::up, true, false},
      {"take-off", 0.65, false, true, Mood::excited, Arms::up, true, false},
      {"in the tub", 1.3, true, false, Mood::happy, Arms::up, true, false},
      {"waving", 1.6, true, false, Mood::happy, Arms::wave, true, false},
      {"still dirty", 3.2, true, false, Mood::happy, Arms::up, true, false},
      {"clean", 3.2 + kEps, true, false, Mood::happy, Arms::up, false, false},
      {"out", 4.8, false, true, Mood::excited, Arms::up, false, true},
      {"dizzy", 6.0, false, true, Mood::dizzy, Arms::up, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = mk<ScBain>(c.t, W, H, "couronne").pose();
    EXPECT_EQ(o.dedans, c.dedans);
    EXPECT_EQ(o.ombre, c.ombre);
    EXPECT_EQ(o.acteur.mood, c.mood);
    EXPECT_EQ(o.acteur.arms, c.arms);
    EXPECT_EQ(o.acteur.sale, c.sale);
    EXPECT_EQ(o.acteur.accessoire.has_value(), c.accessoire);
  }
  auto takeoff = mk<ScBain>(0.65, W, H).pose();
  EXPECT_EQ(takeoff.accroupi, 0);
  EXPECT_EQ(takeoff.acteur.squash, 0);
  EXPECT_NEAR(takeoff.acteur.pied.x, 0.17 * W, 1e-9);
  // The crouch reaches 0.6 at this time and is back to exactly 0 at 0.65, so the jump starts
  // unsquashed.
  auto crouch = mk<ScBain>(0.525, W, H).pose();
  EXPECT_NEAR(crouch.acteur.squash, 0.6, 1e-9);
  // The leap out starts from the bath's own point, so the actor doesn't jump sideways when dedans
  // turns false.
  auto out = mk<ScBain>(4.8, W, H).pose();
  EXPECT_NEAR(out.acteur.pied.x, out.bain.x, 1e-9);
  EXPECT_NEAR(out.acteur.pied.y, out.bain.y, 1e-9);
  // 20 s is far past the 6.8 s scene: the foot must hold at 0.82 W, which is 205, and the wobble
  // must have died out.
  auto landed = mk<ScBain>(20.0, W, H).pose();
  EXPECT_NEAR(landed.acteur.pied.x, 0.82 * W, 1e-9);
  EXPECT_NEAR(landed.acteur.tilt, 0, 1e-6);
}

TEST(ScBain, BubblesOnlyWhileBathing) {
  // Negative means no bubble; each of the ten is checked before, at the start of and after the
  // bath.
  for (double t : {1.0, 1.3, 5.2, 6.0})
    for (int i = 0; i < 10; ++i) EXPECT_LT(mk<ScBain>(t, W, H).bulle(i), 0) << t << " " << i;
  // Bubbles run staggered, so at one moment more than half must show but not necessarily all ten.
  int shown = 0;
  for (int i = 0; i < 10; ++i) {
    double p = mk<ScBain>(3.0, W, H).bulle(i);
    shown += p > 0;
    EXPECT_LT(p, 1);
  }
  EXPECT_GT(shown, 5);
  // A Bézier curve stays inside the hull of its control points, so this proves the tub's outline
  // never leaves its rectangle.
  EXPECT_EQ(BaignoireForme::path({0, 0, 100, 40}).controlBounds(), (Rect{0, 0, 100, 40}));
}

TEST(ScCuisine, SoupRevealAndSpoon) {
  const std::vector<std::string> deux{"🥕", "🥔"};
  struct Couleur {
    double t, r, g, b;
  };
  // 1.6 s is halfway between the first and last colours: red (0.6 + 1) / 2 = 0.8, green 0.675,
  // blue 0.6. From 2.6 s the colour holds.
  for (Couleur c : {Couleur{0, 0.6, 0.75, 0.9}, {1.6, 0.8, 0.675, 0.6}, {2.6, 1, 0.6, 0.3}, {5, 1, 0.6, 0.3}}) {
    SCOPED_TRACE(c.t);
    auto s = mk<ScCuisine>(c.t, W, H, deux, "🥣").soupe();
    EXPECT_NEAR(s.red, c.r, 1e-9);
    EXPECT_NEAR(s.green, c.g, 1e-9);
    EXPECT_NEAR(s.blue, c.b, 1e-9);
  }
  EXPECT_FALSE(mk<ScCuisine>(4.3, W, H, deux, "🥣").pose().revele);
  auto just = mk<ScCuisine>(4.3 + kEps, W, H, deux, "🥣").pose();
  EXPECT_TRUE(just.revele);
  EXPECT_LT(just.R, 0.01);
  for (double t : {5.0, 5.7, 6.2}) EXPECT_EQ(mk<ScCuisine>(t, W, H, deux, "🥣").pose().R, 1) << t;
  // Outside the stirring the spoon rests in front at 0.6.
  for (double t : {0.0, 2.4, 4.3, 5.0}) {
    auto o = mk<ScCuisine>(t, W, H, deux, "🥣").pose();
    EXPECT_EQ(o.cuillere, 0.6) << t;
    EXPECT_TRUE(o.cuillereDevant) << t;
  }
  // The sign of the angle's sine picks the side: sin 0.6 is positive, so the resting spoon is in
  // front, while here it passes behind.
  EXPECT_NEAR(mk<ScCuisine>(3.0, W, H, deux, "🥣").pose().cuillere, 4.2, 1e-9);
  EXPECT_FALSE(mk<ScCuisine>(3.0, W, H, deux, "🥣").pose().cuillereDevant);  // sin 4.2 < 0
}

TEST(ScCuisine, ChefHatIngredientsAndTheUnmatchedDish) {
  const std::vector<std::string> cinq{"🥕", "🥔", "🧅", "🍅", "🧄"};
  auto o = mk<ScCuisine>(0.9, W, H, cinq, "🥣").pose();
  EXPECT_EQ(o.items, 3);
  EXPECT_EQ(o.acteur.accessoire, "toque");
  EXPECT_EQ(o.acteur.mood, Mood::curious);
  EXPECT_TRUE(o.vols[0].visible);
  for (int i = 0; i < 3; ++i) {
    // Throws start at 0.6, 1.25 and 1.9 s, and each has ended within 0.6 s, so one is gone 0.05 s
    // or more before the next starts.
    const double s = 0.6 + 0.65 * i;
    EXPECT_FALSE(mk<ScCuisine>(s, W, H, cinq, "🥣").pose().vols[i].visible);
    EXPECT_TRUE(mk<ScCuisine>(s + 0.3, W, H, cinq, "🥣").pose().vols[i].visible);
    EXPECT_FALSE(mk<ScCuisine>(s + 0.6, W, H, cinq, "🥣").pose().vols[i].visible);
  }
  EXPECT_EQ(mk<ScCuisine>(3.0, W, H, cinq, "🥣").pose().acteur.mood, Mood::happy);
  EXPECT_EQ(mk<ScCuisine>(5.0, W, H, cinq, "🥣").pose().acteur.mood, Mood::excited);
  // Only the dish differs from the check above, so it alone turns excited into dizzy.
  auto rate = mk<ScCuisine>(5.0, W, H, cinq, "🫕").pose();
  EXPECT_TRUE(rate.rate);
  EXPECT_EQ(rate.acteur.mood, Mood::dizzy);
  EXPECT_EQ(rate.acteur.arms, Arms::up);
  EXPECT_FALSE(mk<ScCuisine>(5.0, W, H, cinq, "").pose().rate);
  EXPECT_EQ(mk<ScCuisine>(0.0, W, H, kAucun, "").pose().items, 0);
}

TEST(ScRepas, BitesChewAndLove) {
  auto before = mk<ScRepas>(0.05, W, H, "🥞").pose();
  // 1.12 W is 280, past the right edge at 250: the plate waits off stage, then slides in to 155.
  EXPECT_NEAR(before.assiette.x, 1.12 * W, 1e-9);
  EXPECT_NEAR(mk<ScRepas>(0.8, W, H, "🥞").pose().assiette.x, 0.62 * W, 1e-9);

  auto between = mk<ScRepas>(1.5, W, H, "🥞").pose();
  EXPECT_EQ(between.C, 0);
  EXPECT_EQ(between.acteur.mood, Mood::happy);
  EXPECT_NEAR(between.acteur.pied.x, 0.36 * W, 1e-9);
  EXPECT_EQ(between.acteur.tilt, 0);

  auto bite = mk<ScRepas>(1.125, W, H, "🥞").pose();
  EXPECT_NEAR(bite.C, 1, 1e-9);
  EXPECT_EQ(bite.acteur.mood, Mood::excited);
  EXPECT_NEAR(bite.acteur.pied.x, 0.41 * W, 1e-9);
  EXPECT_NEAR(bite.acteur.tilt, 10, 1e-9);
  EXPECT_NEAR(bite.acteur.squash, 0.3, 1e-9);
  EXPECT_EQ(bite.trous, 1);

  EXPECT_EQ(mk<ScRepas>(2.4, W, H, "🥞").pose().trous, 2);
  auto eaten = mk<ScRepas>(2.65, W, H, "🥞").pose();
  EXPECT_EQ(eaten.trous, 3);
  EXPECT_NEAR(eaten.E, 3, 1e-12);
  // Each finished bite takes 0.3 off the dish's scale: 1 - 3 · 0.3 = 0.1.
  EXPECT_NEAR(eaten.echelleMets, 0.1, 1e-12);

  auto three = mk<ScRepas>(3.0, W, H, "🥞").pose();
  EXPECT_EQ(three.acteur.mood, Mood::happy);
  EXPECT_EQ(three.acteur.arms, Arms::rest);
  auto love = mk<ScRepas>(3 + kEps, W, H, "couronne").pose();
  EXPECT_EQ(love.acteur.mood, Mood::love);
  EXPECT_EQ(love.acteur.arms, Arms::hug);
  EXPECT_NEAR(love.acteur.squash, 0, 0.01);

  // The fourth heart appears between 3.45 and 3.5 s; all are gone by 4.2 s, before the scene ends
  // at 4.4.
  EXPECT_FALSE(mk<ScRepas>(3.45, W, H, "🥞").pose().coeurs[3].visible);
  EXPECT_TRUE(mk<ScRepas>(3.5, W, H, "🥞").pose().coeurs[3].visible);
  for (const auto& c : mk<ScRepas>(4.2, W, H, "🥞").pose().coeurs) EXPECT_FALSE(c.visible);
  EXPECT_EQ((mk<ScRepas>(1.0, W, H, "🥞", "couronne").pose().acteur.accessoire), "couronne");
  EXPECT_EQ((mk<ScRepas>(1.0, W, H, "🥞").pose().acteur.accessoire), std::nullopt);
}

TEST(ScPotager, SproutWaterAndHarvest) {
  // The sprout passes 0.12 near 1.6515 s.
  double cross = -1;
  // Finds the first crossing by stepping 0.00001 s, far finer than the 0.0005 s tolerance; cross
  // stays at -1 and fails the check if there is none.
  for (double t = 1.6; t < 1.8; t += 1e-5)
    if (mk<ScPotager>(t, W, H, SceneKind::planter, "🥕").pose().P >= 0.12) {
      cross = t;
      break;
    }
  EXPECT_NEAR(cross, 1.6515, 5e-4);
  EXPECT_EQ(mk<ScPotager>(0.0, W, H, SceneKind::planter, "🥕").pose().P, 0);
  EXPECT_NEAR(mk<ScPotager>(9.0, W, H, SceneKind::planter, "🥕").pose().P, 0.35, 1e-12);

  // Drops only in the watering scene, only while the can is tipped past 0.8.
  for (double t = -1; t < 5; t += 0.01) {
    auto a = mk<ScPotager>(t, W, H, SceneKind::arroser, "🥕").pose();
    EXPECT_EQ(a.gouttes, a.k > 0.8) << t;
    for (SceneKind k : {SceneKind::planter, SceneKind::recolter, SceneKind::niveau})
      EXPECT_FALSE(mk<ScPotager>(t, W, H, k, "🥕").pose().gouttes) << t;
  }
  EXPECT_FALSE(mk<ScPotager>(1.05, W, H, SceneKind::arroser, "🥕").pose().gouttes);
  EXPECT_TRUE(mk<ScPotager>(1.06, W, H, SceneKind::arroser, "🥕").pose().gouttes);
  EXPECT_TRUE(mk<ScPotager>(3.14, W, H, SceneKind::arroser, "🥕").pose().gouttes);
  EXPECT_FALSE(mk<ScPotager>(3.15, W, H, SceneKind::arroser, "🥕").pose().gouttes);

  // The pull holds to the end of the harvest.
  auto at = mk<ScPotager>(1.9, W, H, SceneKind::recolter, "🥕").pose();
  EXPECT_EQ(at.V, 0);
  EXPECT_FALSE(at.vol);
  EXPECT_TRUE(mk<ScPotager>(1.9 + kEps, W, H, SceneKind::recolter, "🥕").pose().vol);
  auto end = mk<ScPotager>(4.2, W, H, SceneKind::recolter, "🥕").pose();
  EXPECT_EQ(end.T, 1);
  EXPECT_EQ(end.acteur.arms, Arms::hug);
  EXPECT_EQ(end.acteur.mood, Mood::excited);
  EXPECT_NEAR(end.acteur.squash, 0.25, 1e-12);
  EXPECT_NEAR(end.acteur.tilt, -13.05, 0.005);

  // A kind with no garden scene still gets a full pose: P is 1, no prop is shown and the arms are
  // up.
  auto other = mk<ScPotager>(3.0, W, H, SceneKind::niveau, "🥕").pose();
  EXPECT_EQ(other.P, 1);
  EXPECT_FALSE(other.bidon || other.graine || other.panier || other.vol);
  EXPECT_EQ(other.acteur.arms, Arms::up);
}

TEST(ScNiveau, MedalNameHopsAndConfetti) {
  for (double t : {-1.0, 0.0, 0.29, 0.3}) EXPECT_EQ(mk<ScNiveau>(t, W, H, "x").pose().pop, 0) << t;
  EXPECT_EQ(mk<ScNiveau>(1.0, W, H, "x").pose().pop, 1);
  EXPECT_EQ(mk<ScNiveau>(2.2, W, H, "x").pose().spin, 0);
  EXPECT_EQ(mk<ScNiveau>(1.6, W, H, "x").pose().echelleNom, 0);
  auto landing = mk<ScNiveau>(2.2, W, H, "x").pose();
  EXPECT_EQ(landing.acteur.squash, 0);
  EXPECT_NEAR(mk<ScNiveau>(2.2 + kEps, W, H, "x").pose().acteur.squash, 0.3, 1e-12);
  // Here the hop equals its decay alone, exp(-0.8 · π / 12), about 0.81: the bounce is at a crest.
  EXPECT_NEAR(mk<ScNiveau>(2.2 + M_PI / 12, W, H, "x").pose().hop, std::exp(-0.8 * M_PI / 12), 1e-9);

  // None has started up to 1.0 s and none is left from 4.0 s; in between, at 2.5 s, 26 show.
  for (double t : {0.5, 1.0, 4.0, 4.5}) EXPECT_EQ((mk<Confettis>(t, 1.0, W, H).visibles()), 0) << t;
  EXPECT_EQ((mk<Confettis>(2.5, 1.0, W, H).visibles()), 26);
  EXPECT_EQ((mk<Confettis>(2.5, 1.0, W, H, 0).visibles()), 0);
  EXPECT_EQ((mk<Confettis>(2.5, 1.0, W, H, -4).visibles()), 0);
  // The palette repeats: index 5 wraps to the colour of 0.
  EXPECT_EQ(Confettis::couleur(5), Confettis::couleur(0));
  EXPECT_EQ(Confettis::couleur(9), ui::Color::white());
}

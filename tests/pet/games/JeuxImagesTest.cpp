// What the garden and the kitchen cost at rest, on the test host in virtual
// time at scale 2, ticked like a 60 Hz display: a still garden asks for no
// frame, a garden at rest wakes at the pace of its swaying or twinkling
// plant and repaints only around it, and the kitchen repaints only its
// flames and its steam; a still kitchen asks for no frame once its fall is
// over.
#include "base/ManualQueue.h"
#include "pet/games/CuisineInteractive.h"
#include "pet/games/InteractifApercu.h"
#include "pet/games/JardinInteractif.h"
#include "ui/Bitmap.h"
#include "ui/TestHost.h"
#include "support/BitmapDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

using namespace brim;
using namespace brim::ui;

namespace {

constexpr double kTick = 1.0 / 60;

bool touche(Rect a, Rect b) { return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY(); }
bool dedans(Rect a, Rect b) { return a.x >= b.x && a.y >= b.y && a.maxX() <= b.maxX() && a.maxY() <= b.maxY(); }

// Ticks the host for `secondes` like a display clock, drawing when it asks;
// `chaque` sees each frame's damage before it is drawn. Returns the frames drawn.
int tourner(ManualQueue& q, TestHost& h, double secondes, const std::function<void(const std::vector<Rect>&)>& chaque) {
  int images = 0;
  for (int k = 0; k < int(secondes / kTick); ++k) {
    q.advance(Seconds(kTick));
    if (!h.host().needsFrame()) continue;
    h.update();
    chaque(h.host().damage());
    h.render();
    ++images;
  }
  return images;
}

struct JardinVide {
  std::vector<std::optional<CaseJardin>> cases = std::vector<std::optional<CaseJardin>>(JardinInteractif::kBacs);
  std::optional<WallTime> fixe;
  JardinInteractif vue() const {
    JardinInteractif j(cases, InteractifApercu::graines(), 444, 182, [](int, const std::string&) {}, [](int) {}, [](int) {});
    return fixe ? j.fixe(*fixe) : j;
  }
};

}  // namespace

TEST(JeuxImages, StillGardenAsksForNoFrame) {
  struct Case {
    const char* name;
    JardinVide jardin;
  };
  JardinVide vide;
  JardinVide fige;
  fige.cases = InteractifApercu::cases();
  fige.fixe = kReferenceDate + std::chrono::seconds(800000000);
  const Case cases[] = {{"empty boxes", vide}, {"plants on a stopped clock", fige}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    TestHost h([&](BuildContext&) { return c.jardin.vue().body(); }, {444, 182}, 2);
    h.render();
    // The packets' and the boxes' springs settle first.
    tourner(queue, h, 1, [](const std::vector<Rect>&) {});
    EXPECT_EQ(tourner(queue, h, 3, [](const std::vector<Rect>&) {}), 0);
    EXPECT_FALSE(h.host().nextFrameTime());
  }
}

// One plant grows (it sways) or is ripe (it hops and twinkles) in box 1 or
// 4; the other boxes are empty. The frames come at the pace that moves the
// plant by about a device pixel, not at 30 a second, and repaint only
// around it: never the boxes beside it, the stage's edge or the packet row.
TEST(JeuxImages, GardenAtRestDamagesOnlyWhatMoves) {
  struct Case {
    const char* name;
    int bac;
    CaseJardin plante;
    int auPlus;  // frames in 2 s
  };
  const Case cases[] = {
      {"growing, back row", 1, CaseJardin{"🍅", 0.5, false, false, "2 h 10"}, 32},
      {"growing, front row", 4, CaseJardin{"🥔", 0.75, true, false, "48 min"}, 32},
      {"ripe", 4, CaseJardin{"🥕", 1, true, true, ""}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    JardinVide j;
    j.cases[std::size_t(c.bac)] = c.plante;
    const JardinInteractif g = j.vue();
    TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 182}, 2);
    h.render();
    tourner(queue, h, 1, [](const std::vector<Rect>&) {});
    const double w = g.bac(c.bac).w;
    double pire = 0;
    const int images = tourner(queue, h, 2, [&](const std::vector<Rect>& damage) {
      double aire = 0;
      for (const Rect& r : damage) {
        aire += r.width * r.height;
        for (int i = 0; i < JardinInteractif::kBacs; ++i) {
          // A front plant may stand over the planters of the back row.
          if (i == c.bac || i / 3 != c.bac / 3) continue;
          const auto b = g.bac(i);
          // The planter of a box beside it (its soil and rim).
          EXPECT_FALSE(touche(r, {b.p.x - 0.3 * b.w, b.p.y - 0.05 * b.w, 0.6 * b.w, 0.2 * b.w})) << "box " << i;
        }
        EXPECT_FALSE(touche(r, {0, 182 - g.bas(), 444, g.bas()})) << "the packet row";
        EXPECT_FALSE(touche(r, {0, 0, 20, 182})) << "the stage's left edge";
      }
      pire = std::max(pire, aire);
    });
    EXPECT_GE(images, 4) << "the plant stands still";
    EXPECT_LE(images, c.auPlus);
    // Around one plant: well under the stage's 444 × 182.
    EXPECT_LE(pire, 2.5 * w * w);
  }
}

// Plants at rest move by themselves: the garden is not built again for
// them, each frame repaints only around the plants (their square as they
// sway and hop, and a ripe one's twinkle), only once they moved by a device
// pixel (a young plant's short stem seldom does), and the kept image is the
// one a whole redraw gives. A front plant stands over a back one's planter.
TEST(JeuxImages, PlantsAtRestMoveWithoutABuildAndMatchAWholeRedraw) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, CaseJardin>> plantes;
    int auPlus;  // repaints in 2 s
  };
  const CaseJardin pousse{"🍅", 0.9, false, false, "2 h 10"}, jeune{"🥔", 0.2, true, false, "48 min"}, mure{"🥕", 1, false, true, ""};
  const Case cases[] = {
      {"growing", {{1, pousse}}, 12},
      {"just planted", {{0, jeune}}, 5},
      {"ripe", {{4, mure}}, 36},
      {"growing behind a ripe one", {{1, pousse}, {4, mure}}, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    JardinVide j;
    for (const auto& [i, plante] : c.plantes) j.cases[std::size_t(i)] = plante;
    const JardinInteractif g = j.vue();
    TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 182}, 2);
    h.render();
    tourner(queue, h, 1, [](const std::vector<Rect>&) {});
    const int builds = h.host().builds();
    int repeintes = 0;
    tourner(queue, h, 2, [&](const std::vector<Rect>& damage) {
      repeintes += !damage.empty();
      // Damage that overlaps is merged: the plants' squares taken together.
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const auto& [i, plante] : c.plantes) {
        const auto b = g.bac(i);
        x0 = std::min(x0, b.p.x - 0.4 * b.w - 4), x1 = std::max(x1, b.p.x + 0.4 * b.w + 4);
        y0 = std::min(y0, b.p.y - 0.7 * b.w - 4), y1 = std::max(y1, b.p.y + 0.06 * b.w + 4);
      }
      for (const Rect& r : damage)
        EXPECT_TRUE(r.x >= x0 && r.y >= y0 && r.maxX() <= x1 && r.maxY() <= y1) << r.x << "," << r.y << " " << r.width << "×" << r.height;
    });
    EXPECT_GE(repeintes, 2) << "the plants stand still";
    EXPECT_LE(repeintes, c.auPlus);
    EXPECT_EQ(h.host().builds(), builds);
    Bitmap whole = renderOffscreen({444, 182}, 2, [&](Painter& p) { h.host().draw(p); });
    const Bitmap& kept = h.render();
    EXPECT_EQ(test::differingPixels(kept, whole), 0);
  }
}

// At rest the garden wakes only when something it shows moved by a device
// pixel or a brightness step: every frame it asks for repaints something.
// A ripe plant's twinkle moves on its own: in the frames where the plant
// itself stood still, only the sparkle beside it is repainted.
TEST(JeuxImages, AtRestEachFrameShowsAMoveAndTheTwinkleRepaintsAlone) {
  struct Case {
    const char* name;
    int bac;
    CaseJardin plante;
  };
  const Case cases[] = {
      {"growing", 1, CaseJardin{"🍅", 0.9, false, false, "2 h 10"}},
      {"just planted", 0, CaseJardin{"🥔", 0.2, true, false, "48 min"}},
      {"ripe", 4, CaseJardin{"🥕", 1, false, true, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    JardinVide j;
    j.cases[std::size_t(c.bac)] = c.plante;
    const JardinInteractif g = j.vue();
    TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 182}, 2);
    h.render();
    tourner(queue, h, 1, [](const std::vector<Rect>&) {});
    const auto b = g.bac(c.bac);
    // The sparkle's square (0.168 w) as it rises and falls by 3 points.
    const double cote = 1.2 * 0.14 * b.w;
    const Rect etoile{b.p.x + 0.3 * b.w - cote / 2 - 3, b.p.y - 0.5 * b.w - cote / 2 - 6, cote + 6, cote + 12};
    int vides = 0, seules = 0;
    const int images = tourner(queue, h, 4, [&](const std::vector<Rect>& damage) {
      vides += damage.empty();
      bool dedans = !damage.empty();
      for (const Rect& r : damage) dedans = dedans && r.x >= etoile.x && r.y >= etoile.y && r.maxX() <= etoile.maxX() && r.maxY() <= etoile.maxY();
      seules += dedans;
    });
    EXPECT_GE(images, 1) << "the plant stands still";
    EXPECT_EQ(vides, 0) << "frames that showed nothing new, of " << images;
    if (c.plante.prete) {
      EXPECT_GE(seules, 4) << "of " << images;
    } else {
      EXPECT_EQ(seules, 0);
    }
  }
}

// The kitchen with an empty pot and a full shelf: its flames and its steam
// move at every frame; the shelf, the stir button and the rest of the stage
// are not repainted.
TEST(JeuxImages, KitchenAtRestRepaintsOnlyTheFlamesAndTheSteam) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const CuisineInteractive k = InteractifApercu::cuisine(444, 168, {});
  TestHost h([&](BuildContext&) { return k.body(); }, {444, 168}, 2);
  h.render();
  tourner(queue, h, 1, [](const std::vector<Rect>&) {});
  const Rect etagere = k.etagereVue().bande;
  const Rect bouton{0, 168 - 28, 96, 28};
  double pire = 0;
  const int images = tourner(queue, h, 1, [&](const std::vector<Rect>& damage) {
    double aire = 0;
    for (const Rect& r : damage) {
      aire += r.width * r.height;
      EXPECT_FALSE(touche(r, etagere)) << "the shelf";
      EXPECT_FALSE(touche(r, bouton)) << "the stir button";
    }
    pire = std::max(pire, aire);
  });
  // About 11 frames a second.
  EXPECT_GE(images, 9) << "the flames stand still";
  EXPECT_LE(images, 13);
  EXPECT_LE(pire, 0.25 * 444 * 168);
}

// What the five flames and the four puffs of steam can cover between two
// moments, each on its own, from their shapes: a flame 0.1 pw wide and
// 0.2 pw × h tall (h = 0.7 + 0.3 sin(17 t + 2.1 i)), a puff pw × (0.12 +
// 0.25 u) across (u = fractional part of 0.6 t + 0.25 k) rising 0.9 pw × u,
// blurred by 6 points more; `marge` more across each for the pixels around.
double aireFlammesEtVapeur(double pw, double t0, double t1, double marge) {
  double aire = 0;
  for (int i = 0; i < 5; ++i) {
    double h = 0;
    for (double t = t0; t <= t1; t += 0.002) h = std::max(h, 0.7 + 0.3 * std::sin(17 * t + 2.1 * i));
    aire += (0.1 * pw + marge) * (0.2 * pw * h + marge);
  }
  for (int k = 0; k < 4; ++k) {
    const auto u = [&](double t) { return std::fmod(0.6 * t + 0.25 * k, 1.0); };
    const auto cote = [&](double u) { return pw * (0.12 + 0.25 * u) + 12 + marge; };
    if (u(t1) >= u(t0)) {
      aire += cote(u(t1)) * (cote(u(t1)) + 0.9 * pw * (u(t1) - u(t0)));
    } else {
      // Back at the mouth: where it ended its rise and where it starts again.
      aire += cote(1) * cote(1) + cote(u(t1)) * cote(u(t1));
    }
  }
  return aire;
}

// The kitchen with an empty pot at rest, frame by frame: what is repainted
// lies where a flame or a puff of steam can be, and is no more than what the
// flames and the puffs covered since the last frame, each on its own: not
// the box around all the steam, nor the pot's body between the steam and
// the flames.
TEST(JeuxImages, KitchenFramesDamageOnlyTheFlamesAndEachPuff) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    const CuisineInteractive k = InteractifApercu::cuisine(444, 168, {});
    TestHost h([&](BuildContext&) { return k.body(); }, {444, 168}, scale);
    h.render();
    tourner(queue, h, 1, [](const std::vector<Rect>&) {});
    const double pw = k.pw();
    const Point bord = k.bord();
    const double y0 = bord.y + 0.62 * pw;
    // A point of pixels around each thing at scale 1 (and one where a
    // picture stands on whole points).
    const double marge = 2 * (1 + 1 / scale) + 1;
    // Where the flames and the steam can be.
    const Rect flammes{bord.x - 0.35 * pw - marge, y0 - 0.17 * pw - marge, 0.7 * pw + 2 * marge, 0.2 * pw + 2 * marge};
    const double r = 0.185 * pw + 6 + marge;
    const Rect vapeur{bord.x - 0.27 * pw - r, bord.y - 0.9 * pw - r, 0.53 * pw + 2 * r, 0.9 * pw + 2 * r};
    // The pot's body between the mouth's steam and the flames' tips.
    const Rect corps{bord.x - 0.4 * pw, bord.y + 0.22 * pw, 0.8 * pw, 0.18 * pw};
    int images = 0;
    double avant = secondsSinceReferenceDate(h.host().date());
    for (int f = 0; f < int(2 / kTick); ++f) {
      queue.advance(Seconds(kTick));
      if (!h.host().needsFrame()) continue;
      h.update();
      for (const Rect& d : h.host().damage()) {
        EXPECT_TRUE(dedans(d, flammes) || dedans(d, vapeur)) << d.x << "," << d.y << " " << d.width << "×" << d.height;
        EXPECT_FALSE(touche(d, corps)) << d.x << "," << d.y << " " << d.width << "×" << d.height;
      }
      h.render();
      ++images;
      // The moments shown lie within a frame of the kitchen's pace (about
      // 11 a second) of the ticks.
      const double maintenant = secondsSinceReferenceDate(h.host().date());
      EXPECT_LE(h.lastRepaintedArea() / (scale * scale), aireFlammesEtVapeur(pw, avant - 1.0 / 10, maintenant, marge)) << "frame " << images;
      avant = maintenant;
    }
    EXPECT_GE(images, 19) << "the flames stand still";
    EXPECT_LE(images, 25);
  }
}

// After many frames of moving by themselves (the flames, the steam and the
// bobbing ingredients, each repainted where it moved), the kept image is
// the one a whole redraw of the same moment gives.
TEST(JeuxImages, KitchenKeptFrameIsAWholeRedraw) {
  struct Case {
    const char* name;
    std::vector<std::string> pot;
    double scale;
    double secondes;
  };
  const Case cases[] = {
      {"empty pot", {}, 2, 1.5},
      {"three ingredients", {"carotte", "oeuf", "carotte"}, 2, 2.3},
      {"three ingredients at scale 1", {"carotte", "oeuf", "carotte"}, 1, 3.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    const CuisineInteractive k = InteractifApercu::cuisine(444, 168, c.pot);
    TestHost h([&](BuildContext&) { return k.body(); }, {444, 168}, c.scale);
    h.render();
    const int builds = h.host().builds();
    int repeintes = 0;
    tourner(queue, h, c.secondes, [&](const std::vector<Rect>& damage) { repeintes += !damage.empty(); });
    EXPECT_GE(repeintes, int(9 * c.secondes));
    EXPECT_EQ(h.host().builds(), builds) << "at rest the kitchen is not built again";
    Bitmap whole = renderOffscreen({444, 168}, c.scale, [&](Painter& p) { h.host().draw(p); });
    const Bitmap& kept = h.render();
    EXPECT_EQ(test::differingPixels(kept, whole), 0);
  }
}

// A kitchen on a stopped clock (a still picture) moves only while a fall,
// its splash or a stir lasts: at rest it asks for no frame, and once an
// addition's splash is over it asks for none again.
TEST(JeuxImages, StillKitchenAsksForNoFrameOnceItsFallIsOver) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::vector<std::string> pot{"carotte", "oeuf"};
  const std::vector<IngredientDispo> jarres{{"farine", "🌾", "Farine", 2}};
  auto cuisine = [&] {
    return CuisineInteractive(jarres, {[&] { return pot; }, [&](std::vector<std::string> v) { pot = std::move(v); }}, &InteractifApercu::emoji,
                              444, 168, [] {})
        .fixe(kReferenceDate + std::chrono::seconds(800000000));
  };
  TestHost h([&](BuildContext&) { return cuisine().body(); }, {444, 168}, 2);
  h.render();
  EXPECT_EQ(tourner(queue, h, 2, [](const std::vector<Rect>&) {}), 0);
  EXPECT_FALSE(h.host().nextFrameTime());
  const Rect jarre = cuisine().etagereVue().cellule(0);
  h.tap(Point{jarre.midX(), jarre.midY()});
  ASSERT_EQ(pot.size(), 3u);
  // The fall and its splash run their 0.88 s at the kitchen's pace.
  const int images = tourner(queue, h, 1, [](const std::vector<Rect>&) {});
  EXPECT_GE(images, 24);
  EXPECT_LE(images, 31);
  EXPECT_EQ(tourner(queue, h, 2, [](const std::vector<Rect>&) {}), 0);
  EXPECT_FALSE(h.host().nextFrameTime());
}

// What only pixels show: emoji in colour, bite holes, the medal's absence,
// and the film strip's labels.
#include "pet/scenes/ScNiveau.h"
#include "pet/scenes/ScPotager.h"
#include "pet/scenes/ScRepas.h"
#include "pet/scenes/ScenesApercu.h"
#include "ui/Bitmap.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace brim;
using namespace brim::ui;

namespace {
constexpr double kSceneW = 250, kSceneH = 175;

// r is in points and is multiplied by the bitmap's scale to reach pixels; it is not clipped here,
// so it must lie inside the bitmap. The right and bottom edges are left out.
int ink(const Bitmap& b, Rect r, int alphaAbove = 20) {
  int n = 0;
  for (int y = int(r.minY() * b.scale()); y < int(r.maxY() * b.scale()); ++y)
    for (int x = int(r.minX() * b.scale()); x < int(r.maxX() * b.scale()); ++x) n += b.pixel(x, y).a > alphaAbove;
  return n;
}
}  // namespace

TEST(ScenePixels, TheCropIsDrawnInColour) {
  // The ripe carrot of the harvest, before it is pulled.
  const ScPotager v{0.3, kSceneW, kSceneH, SceneKind::recolter, "🥕"};
  Bitmap b = renderOffscreen({kSceneW, kSceneH}, 2, [&](Painter& p) { v.draw(p); });
  int colourful = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      Rgba8 px = b.pixel(x, y);
      // Counts solid, strongly coloured pixels with more red than blue; a glyph drawn in grey has
      // equal channels and adds nothing.
      colourful += px.a > 200 && px.chroma() > 120 && px.r > px.b;
    }
  EXPECT_GT(colourful, 100);
}

TEST(ScenePixels, BiteHolesAreClearAtTheirCentres) {
  // Just into the second bite: two holes, the dish at scale 0.7 or so.
  const ScRepas bitten{1.75, kSceneW, kSceneH, "🥞"};
  // The control: without it a clear pixel at a hole's centre could simply lie outside the dish.
  const ScRepas whole{0.95, kSceneW, kSceneH, "🥞"};
  const auto o = bitten.pose();
  ASSERT_EQ(o.trous, 2);
  auto render = [](const ScRepas& v) { return renderOffscreen({kSceneW, kSceneH}, 2, [&](Painter& p) { v.draw(p); }); };
  Bitmap b = render(bitten), a = render(whole);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Point c{o.mets.x + o.trou[i].x, o.mets.y + o.trou[i].y};
    EXPECT_GT(a.at(c).a, 200);  // the uneaten dish covers the spot
    EXPECT_EQ(b.at(c).a, 0);
  }
  // The third spot is not bitten yet.
  const Point third{o.mets.x + o.trou[2].x, o.mets.y + o.trou[2].y};
  EXPECT_GT(b.at(third).a, 0);
}

TEST(ScenePixels, NoMedalBeforeItPops) {
  // The square follows the pose at the same t, so the count looks where the medal belongs at that
  // moment.
  auto medal = [](double t) {
    const ScNiveau v{t, kSceneW, kSceneH, "Niveau suivant"};
    const auto o = v.pose();
    Bitmap b = renderOffscreen({kSceneW, kSceneH}, 1, [&](Painter& p) { v.draw(p); });
    const double d = 0.95 * o.s;
    return ink(b, {o.cx - d / 2, o.my - d / 2, d, d});
  };
  EXPECT_EQ(medal(0.29), 0);
  EXPECT_GT(medal(0.6), 200);
}

TEST(ScenesApercu, LabelsIgnoreTheLocale) {
  EXPECT_EQ(ScenesApercu::etiquette(SceneKind::courses, 0.4), "courses t=0.4");
  // 3.9375 is the middle of the last of eight slices of a 4.2 s scene: 7.5 / 8 · 4.2.
  EXPECT_EQ(ScenesApercu::etiquette(SceneKind::recolter, 3.9375), "recolter t=3.9");
  const char* before = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale may overwrite the string it returned.
  std::string saved = before ? before : "C";
  // Both locales write a decimal comma; where neither is installed this check is skipped.
  if (std::setlocale(LC_ALL, "fr_FR.UTF-8") || std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    // 2.55 is stored slightly below its decimal value, so one decimal gives 2.5.
    EXPECT_EQ(ScenesApercu::etiquette(SceneKind::bain, 2.55), "bain t=2.5");
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(ScenesApercu, FramesSampleTheMiddleOfEqualSlices) {
  TestHost strip([](BuildContext&) { return ScenesApercu::pellicule(SceneKind::courses); }, {2100, 240}, 1);
  EXPECT_EQ(strip.count("image"), 8);
  EXPECT_EQ(strip.frame("image").width, 250);
  TestHost one([](BuildContext&) { return ScenesApercu::pellicule(SceneKind::bain, {}, {}, 1); }, {300, 240}, 1);
  EXPECT_EQ(one.count("image"), 1);
  for (int n : {0, -3}) {
    // The tag lets the strip's width be read when it holds no image.
    TestHost none([n](BuildContext&) { return ScenesApercu::pellicule(SceneKind::bain, {}, {}, n).tag("bande"); }, {300, 240}, 1);
    EXPECT_EQ(none.count("image"), 0) << n;
    EXPECT_EQ(none.frame("bande").width, 12) << n;
  }
}

// The desaturation effect: colours towards their grey of equal luminance.
#include "base/ManualQueue.h"
#include "ui/Bitmap.h"
#include "ui/Node.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

using namespace brim;
using namespace brim::ui;

TEST(Saturation, MovesColoursTowardsTheirGreyOfEqualLuminance) {
  struct Case {
    const char* name;
    Color fill;
    double amount;
    Rgba8 expected;  // straight alpha
  };
  // Rec. 709 weights: pure red's grey is 0.2126 × 255 ≈ 54, green's 182.
  const Case cases[] = {
      {"red to grey", Color::rgb(1, 0, 0), 0, {54, 54, 54, 255}},
      {"green to grey", Color::rgb(0, 1, 0), 0, {182, 182, 182, 255}},
      {"red half way", Color::rgb(1, 0, 0), 0.5, {155, 27, 27, 255}},
      {"grey stays grey", Color::rgb(0.5, 0.5, 0.5), 0, {128, 128, 128, 255}},
      {"half-covered blue keeps its coverage", Color::rgb(0, 0, 1, 0.5), 0, {18, 18, 18, 128}},
      {"below zero counts as zero", Color::rgb(1, 0, 0), -3, {54, 54, 54, 255}},
      {"one leaves it as it is", Color::rgb(1, 0, 0), 1, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap b = renderOffscreen({10, 10}, 1, [&](Painter& p) {
      auto s = p.saturation(c.amount);
      p.fill(Path::rect({0, 0, 5, 10}), c.fill);
    });
    Rgba8 in = b.pixel(2, 5);
    EXPECT_NEAR(in.r, c.expected.r, 2);
    EXPECT_NEAR(in.g, c.expected.g, 2);
    EXPECT_NEAR(in.b, c.expected.b, 2);
    EXPECT_NEAR(in.a, c.expected.a, 2);
    EXPECT_EQ(b.pixel(8, 5).a, 0);  // nothing appears where nothing was drawn
  }
}

TEST(Saturation, AsAViewEffectOnlyItsViewTurnsGreyAndAChangeRedraws) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double amount = 1;
  TestHost h([&](BuildContext&) {
    return HStack({Rectangle(Color::rgb(1, 0, 0)).frame(10, 10).saturation(amount), Rectangle(Color::rgb(1, 0, 0)).frame(10, 10)}, 0);
  }, {20, 10});
  Rgba8 left = h.render().pixel(5, 5);
  EXPECT_EQ(left.r, 255);
  EXPECT_EQ(left.g, 0);
  amount = 0;
  h.host().invalidate();
  const Bitmap& grey = h.render();
  EXPECT_GT(h.lastRepaintedArea(), 0);
  EXPECT_NEAR(grey.pixel(5, 5).r, 54, 2);
  EXPECT_NEAR(grey.pixel(5, 5).g, 54, 2);
  // Its neighbour keeps its colour.
  EXPECT_EQ(grey.pixel(15, 5).r, 255);
  EXPECT_EQ(grey.pixel(15, 5).g, 0);
}

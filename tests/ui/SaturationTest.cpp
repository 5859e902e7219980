// The desaturation effect: colours towards their grey of equal luminance.
#include "EffectTable.h"
#include "base/ManualQueue.h"
#include "ui/Bitmap.h"
#include "ui/Node.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

using namespace brim;
using namespace brim::ui;

// Expected colours are not multiplied by their coverage: blue's grey is 0.0722 × 255 ≈ 18 and
// stays 18 at half coverage, with alpha 128 beside it. Half way, red is 0.5 × 255 + 0.5 × 54 ≈
// 155, and green and blue are 0.5 × 54 ≈ 27.
TEST(Saturation, MovesColoursTowardsTheirGreyOfEqualLuminance) {
  // Rec. 709 weights: pure red's grey is 0.2126 × 255 ≈ 54, green's 182.
  test::expectEffectTable(
      {
          {"red to grey", Color::rgb(1, 0, 0), 0, {54, 54, 54, 255}},
          {"green to grey", Color::rgb(0, 1, 0), 0, {182, 182, 182, 255}},
          {"red half way", Color::rgb(1, 0, 0), 0.5, {155, 27, 27, 255}},
          {"grey stays grey", Color::rgb(0.5, 0.5, 0.5), 0, {128, 128, 128, 255}},
          {"half-covered blue keeps its coverage", Color::rgb(0, 0, 1, 0.5), 0, {18, 18, 18, 128}},
          {"below zero counts as zero", Color::rgb(1, 0, 0), -3, {54, 54, 54, 255}},
          {"one leaves it as it is", Color::rgb(1, 0, 0), 1, {255, 0, 0, 255}},
      },
      [](Painter& p, double amount) { return p.saturation(amount); });
}

TEST(Saturation, AsAViewEffectOnlyItsViewTurnsGreyAndAChangeRedraws) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double amount = 1;
  TestHost h([&](BuildContext&) {
    return HStack({Rectangle(Color::rgb(1, 0, 0)).frame(10, 10).saturation(amount), Rectangle(Color::rgb(1, 0, 0)).frame(10, 10)}, 0);
  }, {20, 10});
  // Copied out as a value, so the second render can't change what was read here.
  Rgba8 left = h.render().pixel(5, 5);
  EXPECT_EQ(left.r, 255);
  EXPECT_EQ(left.g, 0);
  amount = 0;
  // The builder captures amount by reference, but assigning to it tells the host nothing;
  // invalidating makes the builder run again and read 0.
  h.host().invalidate();
  const Bitmap& grey = h.render();
  EXPECT_GT(h.lastRepaintedArea(), 0);
  EXPECT_NEAR(grey.pixel(5, 5).r, 54, 2);
  EXPECT_NEAR(grey.pixel(5, 5).g, 54, 2);
  // Its neighbour keeps its colour.
  EXPECT_EQ(grey.pixel(15, 5).r, 255);
  EXPECT_EQ(grey.pixel(15, 5).g, 0);
}

#include "base/ManualQueue.h"
#include "island/kit/IslandShape.h"
#include "ui/TestHost.h"
#include "ui/Bitmap.h"
#include "ui/Painter.h"

#include <gtest/gtest.h>

using namespace brim;
using namespace brim::ui;

namespace {
Bitmap renderIsland(double bottom, double scale) {
  return renderOffscreen({180, 32}, scale, [&](Painter& p) {
    p.fill(IslandShape{bottom}.path({0, 0, 180, 32}), Color::black());
  });
}
}  // namespace

TEST(IslandShape, OutlineOfTheCollapsedIsland) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Bitmap b = renderIsland(12, scale);
    auto alphaAt = [&](double x, double y) { return int(b.at({x + 0.5 / scale, y + 0.5 / scale}).a); };
    // Square top corners, black to the very corner pixel.
    EXPECT_EQ(b.at({0, 0}), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(b.at({179.9, 0}), (Rgba8{0, 0, 0, 255}));
    // Straight sides down to 12 points above the bottom.
    EXPECT_EQ(alphaAt(0, 19), 255);
    EXPECT_EQ(alphaAt(179.9 - 0.5 / scale, 19), 255);
    // Bottom corners clear, the bottom edge black from 12 points in.
    EXPECT_EQ(alphaAt(0, 31.9 - 0.5 / scale), 0);
    EXPECT_EQ(alphaAt(179.9 - 0.5 / scale, 31.9 - 0.5 / scale), 0);
    EXPECT_EQ(alphaAt(13, 31.9 - 0.5 / scale), 255);
    EXPECT_EQ(alphaAt(166, 31.9 - 0.5 / scale), 255);
  }
  // The pixel just inside the quadratic corner (whose middle lies b/4 from
  // both edges) is fully black; a circular arc would only half cover it.
  Bitmap b = renderIsland(12, 1);
  EXPECT_GE(b.pixel(3, 28).a, 250);
  EXPECT_GE(b.pixel(176, 28).a, 250);
  EXPECT_EQ(b.pixel(1, 30).a, 0);
}

TEST(IslandShape, ZeroRadiusIsThePlainRectangle) {
  Bitmap b = renderIsland(0, 1);
  EXPECT_EQ(b.pixel(0, 31).a, 255);
  EXPECT_EQ(b.pixel(179, 31).a, 255);
  Path p = IslandShape{0}.path({0, 0, 180, 32});
  EXPECT_TRUE(p.contains({0.5, 31.5}));
}

TEST(IslandShape, RadiusIsNotLimitedByTheRectangle) {
  // A radius larger than the height: the corner curves start above the top.
  Path p = IslandShape{28}.path({0, 0, 100, 20});
  EXPECT_EQ(p.elements()[2].p[0].y, -8);
  EXPECT_EQ(p.elements()[3].p[1].x, 72);
}

TEST(IslandShape, RadiusChangesAtOnceWhileTheSizeAnimates) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Size size{180, 32};
  double radius = 12;
  TestHost host(
      [&](BuildContext&) {
        return Fill(IslandShape{radius}.shape(), Color::black()).frame(size.width, size.height).tag("island").animation(Animation::linear(1), size.width);
      },
      {400, 100});
  size = {380, 100};
  radius = 28;
  host.host().invalidate();
  host.update();
  queue.advance(Seconds(0.5));
  host.update();
  Rect r = host.frame("island");
  EXPECT_NEAR(r.width, 280, 1e-6);  // halfway
  EXPECT_NEAR(r.height, 66, 1e-6);
  // The corners already have the new radius: 28 points up from the bottom
  // the side is straight; 20 points up it is already curving in.
  const Bitmap& b = host.render();
  EXPECT_EQ(b.at({r.minX() + 0.5, r.maxY() - 28.5}).a, 255);
  EXPECT_LT(b.at({r.minX() + 0.5, r.maxY() - 20}).a, 128);
}

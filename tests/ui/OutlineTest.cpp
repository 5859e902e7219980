#include "base/ManualQueue.h"
#include "ui/Outline.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim;
using namespace brim::ui;

namespace {

double area(const std::vector<Rect>& rects) {
  double a = 0;
  for (const Rect& r : rects) a += r.width * r.height;
  return a;
}

bool covers(const std::vector<Rect>& rects, Point p) {
  for (const Rect& r : rects)
    if (r.contains(p)) return true;
  return false;
}

}  // namespace

TEST(Outline, PixelsOfARoundedOutlineFollowItsCorners) {
  // Square top, round bottom corners of radius 22, as the island is.
  const Rect r{10, 0, 380, 90};
  Path p;
  p.moveTo({r.x, r.y}).lineTo({r.maxX(), r.y}).lineTo({r.maxX(), r.maxY() - 22});
  p.quadTo({r.maxX(), r.maxY()}, {r.maxX() - 22, r.maxY()}).lineTo({r.x + 22, r.maxY()});
  p.quadTo({r.x, r.maxY()}, {r.x, r.maxY() - 22}).close();
  std::vector<Rect> px = pixelRects(p);
  // Rows that repeat merge: a few rectangles, not one per row.
  EXPECT_LT(px.size(), 60u);
  for (const Rect& q : px) {
    EXPECT_EQ(q.x, std::floor(q.x));
    EXPECT_EQ(q.width, std::floor(q.width));
  }
  // The exact area less what the two corners cut: a quadratic corner whose
  // control point is the square's corner cuts a sixth of that square.
  const double exact = r.width * r.height - 2 * (22 * 22 / 6.0);
  EXPECT_NEAR(area(px), exact, 20);
  EXPECT_TRUE(covers(px, {10.5, 0.5}));   // square top corners
  EXPECT_TRUE(covers(px, {389.5, 0.5}));
  EXPECT_FALSE(covers(px, {10.5, 89.5}));  // cut bottom corners
  EXPECT_FALSE(covers(px, {389.5, 89.5}));
  EXPECT_TRUE(covers(px, {200, 89.5}));
  EXPECT_FALSE(covers(px, {200, 90.5}));
  EXPECT_TRUE(pixelRects(std::nullopt).empty());
  EXPECT_TRUE(pixelRects(Path()).empty());
}

// A smoothed edge half-covers its pixels: without a compositor only those
// whose centre is inside stay, with one every pixel that gets some alpha.
TEST(Outline, PixelRulesForEdgesBetweenPixels) {
  const Path p = Path::rect({10.6, 0.25, 9.8, 4.5});
  struct Case {
    const char* name;
    PixelRule rule;
    Rect extent;
  };
  const Case cases[] = {{"centre", PixelRule::centre, {11, 0, 9, 5}}, {"touched", PixelRule::touched, {10, 0, 11, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rect> px = pixelRects(p, c.rule);
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0], c.extent);
  }
}

TEST(Outline, DrawnOutlineFollowsTheAnimatedClipAndItsOpacity) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double width = 100, alpha = 1;
  TestHost host(
      [&](BuildContext&) {
        return VStack({Rectangle(Color::black())
                           .opacity(alpha)
                           .frame(width, 40)
                           .clipShape(Shape::roundedRect(10))
                           .tag("island"),
                       Spacer(0)},
                      0)
            .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, kUnbounded, Alignment::top()})
            .animation(Animation::linear(1), width);
      },
      {300, 200});
  auto bounds = [&] { return drawnOutline(host.host(), "island").value_or(Path()).controlBounds(); };
  EXPECT_EQ(bounds(), (Rect{100, 0, 100, 40}));
  width = 200;
  host.host().invalidate();
  host.update();
  queue.advance(Seconds(0.5));
  host.update();
  EXPECT_NEAR(bounds().width, 150, 0.5);  // half-way
  queue.advance(Seconds(0.6));
  host.update();
  EXPECT_EQ(bounds(), (Rect{50, 0, 200, 40}));
  alpha = 0;
  host.host().invalidate();
  host.update();
  EXPECT_FALSE(drawnOutline(host.host(), "island"));
  EXPECT_FALSE(drawnOutline(host.host(), "nothing"));
}

/*
 * Checks the outlines of two small shapes by reading their path elements back. For the smile, the
 * control point is not compared directly: the curve is evaluated at its middle and along its
 * length, so what counts is where the line really passes. The triangle is checked by its corners
 * and by hit tests.
 */
#include "pet/figure/Smile.h"
#include "pet/figure/Triangle.h"

#include <gtest/gtest.h>

using namespace brim;
using namespace brim::ui;

namespace {

void expectPoint(Point got, Point want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
}

// The curve's point at parameter t.
Point quadAt(Point a, Point c, Point b, double t) {
  double u = 1 - t;
  return {u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y};
}

}  // namespace

TEST(Smile, SpansItsBoxAndTouchesTheOppositeEdge) {
  struct Case {
    const char* name;
    bool up;
    Rect box;
    Point start, middle, end;
  };
  const Case cases[] = {
      {"arch 10 × 4", true, {0, 0, 10, 4}, {0, 4}, {5, 0}, {10, 4}},
      {"bowl 10 × 4", false, {0, 0, 10, 4}, {0, 0}, {5, 4}, {10, 0}},
      {"arch moved", true, {-3, 2, 6, 1}, {-3, 3}, {0, 2}, {3, 3}},
      {"flat arch", true, {2, 5, 8, 0}, {2, 5}, {6, 5}, {10, 5}},
      {"flat bowl", false, {2, 5, 8, 0}, {2, 5}, {6, 5}, {10, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path p = Smile{c.up}.path(c.box);
    // The size must be asserted before the elements are indexed. For the 10 × 4 arch, a middle at
    // y = 0 with ends at y = 4 needs a control point at y = -4, outside the box, which is why the
    // bounds below are tested on the curve.
    ASSERT_EQ(p.elements().size(), 2u);  // open: a move and one curve
    EXPECT_EQ(p.elements()[0].verb, Path::Verb::move);
    EXPECT_EQ(p.elements()[1].verb, Path::Verb::quad);
    Point start = p.elements()[0].p[0], control = p.elements()[1].p[0], end = p.elements()[1].p[1];
    expectPoint(start, c.start);
    expectPoint(end, c.end);
    expectPoint(quadAt(start, control, end, 0.5), c.middle);
    // Never beyond the box.
    for (double t = 0; t <= 1; t += 0.05) {
      Point q = quadAt(start, control, end, t);
      EXPECT_GE(q.y, c.box.minY() - 1e-9);
      EXPECT_LE(q.y, c.box.maxY() + 1e-9);
    }
  }
}

TEST(Triangle, ApexAtTheTopBaseAlongTheBottom) {
  Path p = Triangle{}.path({10, 20, 12, 11});
  ASSERT_EQ(p.elements().size(), 4u);
  expectPoint(p.elements()[0].p[0], {16, 20});
  expectPoint(p.elements()[1].p[0], {22, 31});
  expectPoint(p.elements()[2].p[0], {10, 31});
  EXPECT_EQ(p.elements()[3].verb, Path::Verb::close);
  // One point below the apex, the sides are only 6 × 1/11 ≈ 0.55 away from x = 16, so 16 is inside
  // while 11 and 21 are not, although both lie within the box.
  EXPECT_TRUE(p.contains({16, 30}));
  EXPECT_TRUE(p.contains({16, 21}));
  EXPECT_FALSE(p.contains({11, 21}));  // beside the apex
  EXPECT_FALSE(p.contains({21, 21}));
}

/*
 * Holds the numeric helpers of M to worked values: clamping, easing, the spring, interpolation,
 * repeatable random numbers and the arc. Most tests fill a table of cases and walk it under a
 * SCOPED_TRACE, so a failure names its row. The tables lean on the edges, such as NaN, infinities,
 * empty and backwards ranges and the 64-bit extremes. Two tests sweep instead, one along the
 * spring curve and one over a grid of random inputs.
 */
#include "pet/scenes/M.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace brim;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(M, ClampSegEaseSpringAndLerp) {
  struct Case {
    const char* name;
    double got, want, tol;
  };
  // The calls run while the table is built, before the loop starts. A backwards range still runs
  // from 0 at a to 1 at b: seg(2, 3, 1) is (2 - 3) / (1 - 3) = 0.5. An empty range becomes a step,
  // 0 up to and at a, 1 after it. The spring rows pin a small jump at the end: 1.0023 just below
  // 1, then exactly 1.
  const Case cases[] = {
      {"clamp -0.5", M::clamp(-0.5), 0, 0},
      {"clamp 0.3", M::clamp(0.3), 0.3, 0},
      {"clamp 7", M::clamp(7), 1, 0},
      {"clamp NaN", M::clamp(kNaN), 0, 0},
      {"clamp +inf", M::clamp(kInf), 1, 0},
      {"clamp -inf", M::clamp(-kInf), 0, 0},
      {"seg inside", M::seg(1.5, 1, 3), 0.25, 1e-12},
      {"seg empty, at a", M::seg(1, 1, 1), 0, 0},
      {"seg empty, before a", M::seg(0.5, 1, 1), 0, 0},
      {"seg empty, after a", M::seg(1.0001, 1, 1), 1, 0},
      {"seg backwards middle", M::seg(2, 3, 1), 0.5, 1e-12},
      {"seg backwards at b", M::seg(1, 3, 1), 1, 0},
      {"seg backwards at a", M::seg(3, 3, 1), 0, 0},
      {"seg NaN t", M::seg(kNaN, 0, 1), 0, 0},
      {"seg huge t", M::seg(1e300, 0, 1), 1, 0},
      {"ease 0.25", M::ease(0.25), 0.0625, 1e-12},
      {"ease 0.5", M::ease(0.5), 0.5, 1e-12},
      {"ease 0.75", M::ease(0.75), 0.9375, 1e-12},
      {"ease NaN", M::ease(kNaN), 0, 0},
      {"easeOut 0.5", M::easeOut(0.5), 0.875, 1e-12},
      {"easeOut 2", M::easeOut(2), 1, 0},
      {"spring 0", M::spring(0), 0, 0},
      {"spring 1", M::spring(1), 1, 0},
      {"spring 5", M::spring(5), 1, 0},
      {"spring 0.3", M::spring(0.3), 1.1494, 5e-5},
      {"spring peak", M::spring(0.2837), 1.1516, 5e-5},
      {"spring first 1", M::spring(M_PI / 18), 1, 1e-12},
      {"spring low", M::spring(0.6328), 0.9813, 5e-5},
      {"spring just below 1", M::spring(0.999999), 1.0023, 5e-5},
      {"spring NaN", M::spring(kNaN), 0, 0},
      {"lerp extrapolates", M::lerp(10, 20, 1.5), 25, 1e-12},
      {"lerp back", M::lerp(10, 20, -0.5), 5, 1e-12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A tolerance of 0 demands the exact value. A NaN result fails here too, since no comparison
    // with NaN holds.
    EXPECT_NEAR(c.got, c.want, c.tol);
  }
}

TEST(M, SpringPeaksAtItsOvershoot) {
  // Scan the curve: the maximum is the overshoot the scenes' pops rely on.
  double best = 0, at = 0;
  // Steps of 0.00001 include both ends. The strict comparison below keeps the first of equal
  // maxima.
  for (int i = 0; i <= 100000; ++i) {
    double c = i / 100000.0, v = M::spring(c);
    if (v > best) best = v, at = c;
  }
  EXPECT_NEAR(best, 1.1516, 5e-5);
  // The place gets a wider tolerance than the height, because the curve is nearly flat around its
  // peak.
  EXPECT_NEAR(at, 0.2837, 5e-4);
}

TEST(M, RandomNumbersMatchTheWorkedValues) {
  struct Case {
    std::int64_t i, salt;
    double want;
  };
  // The last rows use the ends of the 64-bit range, where plain signed arithmetic could overflow.
  // INT64_MIN twice must give the same number as (0, 0).
  const Case cases[] = {
      {0, 0, 0.5538},
      {1, 0, 0.4074},
      {2, 0, 0.5461},
      {3, 0, 0.9988},
      {4, 0, 0.3397},
      {0, 1, 0.5302},
      {3, 2, 0.1443},
      {-1, 0, 0.0027},
      {INT64_MAX, INT64_MAX, 0.1663},
      {INT64_MIN, INT64_MIN, 0.5538},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r(" << c.i << ", " << c.salt << ")");
    EXPECT_NEAR(M::r(c.i, c.salt), c.want, 1e-12);
  }
}

TEST(M, RandomNumbersStayBelowOneOnTheTenThousandthGrid) {
  for (std::int64_t i = -500; i < 500; ++i)
    for (std::int64_t salt : {std::int64_t{-7}, std::int64_t{0}, std::int64_t{13}, INT64_MAX / 3}) {
      double v = M::r(i, salt);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, 1);
      // The result must be a whole number of ten-thousandths; 1e-6 only absorbs floating-point
      // rounding.
      ASSERT_NEAR(v * 10000, std::round(v * 10000), 1e-6);
      // Asking again must give the identical double, so the value may depend on nothing but the
      // two arguments.
      ASSERT_EQ(v, M::r(i, salt));
    }
}

TEST(M, ArcPassesThroughItsTop) {
  struct Case {
    const char* name;
    Point from, to;
    double height, t;
    Point want;
  };
  // Here y grows downwards, so a height of 30 over ends at y 100 puts the top at 70. With uneven
  // ends it counts from the smaller y: 60 - 20 = 40. Times outside 0 to 1 stay at the nearer end,
  // and NaN gives the start.
  const Case cases[] = {
      {"middle", {0, 100}, {100, 100}, 30, 0.5, {50, 70}},
      {"start", {0, 100}, {100, 100}, 30, 0, {0, 100}},
      {"before", {0, 100}, {100, 100}, 30, -2, {0, 100}},
      {"end", {0, 100}, {100, 100}, 30, 1, {100, 100}},
      {"after", {0, 100}, {100, 100}, 30, 9, {100, 100}},
      // Ends at different heights: the top is above the higher end.
      {"uneven ends", {0, 100}, {40, 60}, 20, 0.5, {20, 40}},
      {"NaN t", {5, 6}, {100, 100}, 30, kNaN, {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Point p = M::arc(c.from, c.to, c.height, c.t);
    EXPECT_NEAR(p.x, c.want.x, 1e-9);
    EXPECT_NEAR(p.y, c.want.y, 1e-9);
  }
}

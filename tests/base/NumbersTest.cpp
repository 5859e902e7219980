/*
 * Checks two numeric helpers against tables of cases: one swaps a non-finite double for a given
 * fallback, the other turns degrees into radians. Each row runs under a scoped trace, so a failure
 * tells which input broke.
 */
#include "base/Numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

using namespace brim;

TEST(Numbers, FiniteOrGivesTheFallbackForNonFiniteOnly) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double in, fallback, out;
  };
  const Case cases[] = {
      {"finite", 2.5, 7, 2.5},
      {"zero", 0.0, 7, 0.0},
      {"negative", -1e300, 7, -1e300},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 7, 7},
      {"plus infinity", kInf, 0, 0},
      {"minus infinity", -kInf, 0, 0},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), 7, std::numeric_limits<double>::denorm_min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is exact, yet works for the NaN row, because what comes back there is the
    // fallback 7.
    EXPECT_EQ(finiteOr(c.in, c.fallback), c.out);
  }
}

TEST(Numbers, RadiansOfDegrees) {
  struct Case {
    double degrees, radians;
  };
  const Case cases[] = {
      {0, 0}, {180, std::numbers::pi}, {-90, -std::numbers::pi / 2}, {360, 2 * std::numbers::pi}, {45, std::numbers::pi / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_DOUBLE_EQ(radians(c.degrees), c.radians);
  }
  // Breaks the build if the conversion stops being constexpr or 180 degrees is not exactly M_PI.
  static_assert(radians(180) == M_PI, "usable in constants");
}

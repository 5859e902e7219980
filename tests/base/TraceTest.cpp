// The program's noted moments: one line each, on the machine's monotonic
// clock, so another process can tell how long after its own moment it came.
#include "base/Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

using namespace brim;

namespace {

double monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST(Trace, AMomentIsOneLineOnTheMonotonicClock) {
  // Read once, at the first moment: set before it.
  setenv("BRIMLET_TRACE", "1", 1);
  const double before = monotonic();
  testing::internal::CaptureStderr();
  trace("permission page: accessibility granted");
  trace("second");
  const std::string out = testing::internal::GetCapturedStderr();
  const double after = monotonic();
  std::istringstream lines(out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  const std::string head = "brimlet: trace ";
  ASSERT_EQ(first.rfind(head, 0), 0u) << first;
  std::istringstream fields(first.substr(head.size()));
  double at = 0;
  std::string what;
  fields >> at;
  std::getline(fields >> std::ws, what);
  EXPECT_GE(at, before - 1e-6);
  EXPECT_LE(at, after + 1e-6);
  EXPECT_EQ(what, "permission page: accessibility granted");
  EXPECT_EQ(second.rfind(head, 0), 0u) << second;
  EXPECT_NE(second.find(" second"), std::string::npos);
}

TEST(Trace, ALineStampedEarlierCarriesThatStamp) {
  // A line noting a delay read after its stamp: stamp and delay from
  // readings in that order, whatever ran between them.
  setenv("BRIMLET_TRACE", "1", 1);
  const double stamp = traceClock();
  EXPECT_NEAR(stamp, monotonic(), 0.5) << "the trace's clock is the monotonic clock";
  testing::internal::CaptureStderr();
  traceAt(stamp, "late 0.25");
  traceAt(12345.000001, "x");
  const std::string out = testing::internal::GetCapturedStderr();
  char expected[64];
  std::snprintf(expected, sizeof expected, "brimlet: trace %.6f late 0.25\n", stamp);
  EXPECT_EQ(out, std::string(expected) + "brimlet: trace 12345.000001 x\n");
}

}  // namespace

/*
 * Checks the spinner's twelve steps a second, first as a pure function of wall time, then as a
 * view on a hand-driven clock that asks for a frame only when the next step is due.
 */
#include "ui/Spinner.h"

#include "base/ManualQueue.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

namespace brim::ui {
namespace {

TEST(Spinner, StepsRoundOnceASecond) {
  struct Case {
    double seconds;
    int step;
  };
  // Each entry is an offset from a whole hour, so -0.01 falls at .99 of the second before: step
  // 11. The cast cuts 1/12 to whole clock ticks, a hair early, yet step 1 is expected.
  const Case cases[] = {{0, 0}, {0.05, 0}, {1.0 / 12, 1}, {0.5, 6}, {0.99, 11}, {1.0, 0}, {-0.01, 11}};
  for (const auto& c : cases) {
    const auto t = kReferenceDate + std::chrono::duration_cast<std::chrono::system_clock::duration>(Seconds(3600 + c.seconds));
    EXPECT_EQ(spinnerStep(t), c.step) << c.seconds;
  }
}

TEST(Spinner, TurnsWhileShownAndRedrawsOnlyAtItsSteps) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // Starting on a whole second puts the next step a full 1/12 s away.
  queue.setWallNow(kReferenceDate + std::chrono::hours(1));
  TestHost host([&](BuildContext&) { return Spinner(Color::white()); }, {16, 16}, 2);
  // The bright spoke's pixel at the top centre, and the same spot a step later.
  const Rgba8 first = host.render().pixel(16, 4);
  ASSERT_TRUE(host.host().nextFrameTime());
  EXPECT_NEAR(*host.host().nextFrameTime() - queue.now().count(), 1.0 / 12, 1e-6);
  queue.advance(Seconds(1.0 / 12));
  host.update();
  const Rgba8 second = host.render().pixel(16, 4);
  EXPECT_GT(host.lastRepaintedArea(), 0);
  EXPECT_GT(first.a, 200);
  EXPECT_LT(second.a, first.a) << "the bright spoke moved on";
}

}  // namespace
}  // namespace brim::ui

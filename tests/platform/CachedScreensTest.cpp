// The screens a view reads at every frame: the server is asked for the
// pointer only after a motion, and for the main screen at most every few seconds.
#include "platform/CachedScreens.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>

using namespace brim;

namespace {

// Counts what is asked of it.
struct CountingScreens final : Screens {
  FakeScreens real;
  mutable int pointerAsks = 0, mainAsks = 0;
  std::vector<ScreenInfo> screens() const override { return real.screens(); }
  std::optional<ScreenInfo> mainScreen() const override {
    ++mainAsks;
    return real.mainScreen();
  }
  Point pointerLocation() const override {
    ++pointerAsks;
    return real.pointerLocation();
  }
};

}  // namespace

TEST(CachedScreens, AsksForThePointerOnlyAfterAMotion) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  CountingScreens real;
  FakeGlobalInput input;
  CachedScreens screens(real, input);
  real.real.pointer = {10, 20};
  struct Step {
    const char* name;
    Point to;
    long motions;  // the input's count after the move
    Point seen;
    int asks;  // in all
  };
  const Step steps[] = {
      {"first read", {10, 20}, 0, {10, 20}, 1},
      {"read again", {10, 20}, 0, {10, 20}, 1},
      {"moved, no motion reported yet", {30, 40}, 0, {10, 20}, 1},
      {"motion reported", {30, 40}, 1, {30, 40}, 2},
      {"read again after it", {30, 40}, 1, {30, 40}, 2},
      {"a warp found by the check", {50, 60}, 2, {50, 60}, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    real.real.pointer = s.to;
    input.motions = s.motions;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(screens.pointerLocation(), s.seen);
    EXPECT_EQ(real.pointerAsks, s.asks);
  }
}

TEST(CachedScreens, ReadsTheMainScreenAtMostEveryFewSeconds) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  CountingScreens real;
  FakeGlobalInput input;
  CachedScreens screens(real, input);
  real.real.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
  for (int i = 0; i < 30 * CachedScreens::kScreenAge; ++i) {
    ASSERT_TRUE(screens.mainScreen());
    EXPECT_EQ(screens.mainScreen()->frame.width, 1728);
    queue.advance(Seconds(1.0 / 30));
  }
  EXPECT_EQ(real.mainAsks, 1);
  // The screen changes: seen within the age.
  real.real.list[0].frame.width = 2560;
  queue.advance(Seconds(CachedScreens::kScreenAge));
  EXPECT_EQ(screens.mainScreen()->frame.width, 2560);
  EXPECT_EQ(real.mainAsks, 2);
  // No screen any more.
  real.real.mainIndex.reset();
  queue.advance(Seconds(CachedScreens::kScreenAge));
  EXPECT_FALSE(screens.mainScreen());
}

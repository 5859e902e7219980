#include "platform/wayland/SurfacePointer.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

struct SurfacePointerTest : ::testing::Test {
  FakeScreens real;
  SurfacePointer pointer{real};
  int moves = 0, ups = 0;
  std::vector<bool> drags;
  void SetUp() override {
    pointer.onPointerMoved = [this] { ++moves; };
    pointer.onLeftMouseUp = [this] { ++ups; };
    pointer.onDrag = [this](bool files) { drags.push_back(files); };
  }
};

TEST_F(SurfacePointerTest, APointerOverNoSurfaceOfOursIsFarFromEveryScreen) {
  EXPECT_EQ(pointer.pointerLocation(), SurfacePointer::kAway);
  pointer.entered({960, 1079.5});
  EXPECT_EQ(pointer.pointerLocation(), (Point{960, 1079.5}));
  pointer.moved({900, 1000});
  EXPECT_EQ(pointer.pointerLocation(), (Point{900, 1000}));
  pointer.left();
  EXPECT_EQ(pointer.pointerLocation(), SurfacePointer::kAway);
  // Each change woke the tick once; a motion to the same place did not.
  pointer.moved({900, 1000});
  pointer.moved({900, 1000});
  EXPECT_EQ(moves, 4);
  EXPECT_EQ(pointer.motionCount(), 4);
}

TEST_F(SurfacePointerTest, TheCheckWhilePausedSeesOnlyRealMoves) {
  pointer.pointerMovedSinceLastAsk();
  EXPECT_FALSE(pointer.pointerMovedSinceLastAsk());
  pointer.entered({10, 10});
  EXPECT_TRUE(pointer.pointerMovedSinceLastAsk());
  EXPECT_FALSE(pointer.pointerMovedSinceLastAsk());
  pointer.left();
  EXPECT_TRUE(pointer.pointerMovedSinceLastAsk());
}

TEST_F(SurfacePointerTest, ButtonsAndDrags) {
  pointer.button(true, true, {5, 5});
  EXPECT_TRUE(pointer.leftButtonDown());
  pointer.button(false, false, {5, 5});  // another button
  EXPECT_EQ(ups, 0);
  pointer.button(true, false, {5, 5});
  EXPECT_EQ(ups, 1);
  EXPECT_FALSE(pointer.leftButtonDown());
  // A press then leaving: the release is nobody's we can see.
  pointer.button(true, true, {5, 5});
  pointer.left();
  EXPECT_FALSE(pointer.leftButtonDown());

  const long before = pointer.dragChangeCount();
  pointer.dragOver(true, {960, 1070});
  pointer.dragOver(true, {961, 1070});
  EXPECT_EQ(pointer.dragChangeCount(), before + 1);
  EXPECT_EQ(pointer.pointerLocation(), (Point{961, 1070}));
  pointer.dragEnded();
  pointer.dragEnded();
  pointer.dragOver(false, {961, 1070});
  EXPECT_EQ(pointer.dragChangeCount(), before + 2);
  EXPECT_EQ(drags, (std::vector<bool>{true, false, false}));
}

// A drag's pointer is all the compositor tells while it lasts: one that
// left the window leaves the pointer nowhere we can see (else the island
// would stay open for a pointer long gone), one let go over it leaves the
// pointer where it was let go.
TEST_F(SurfacePointerTest, ADragThatLeavesTakesThePointerAwayAndADropLeavesItWhereItWasLetGo) {
  struct Case {
    const char* name;
    bool letGo;
    Point expected;
  };
  for (const Case& c : {Case{"left", false, SurfacePointer::kAway}, Case{"let go", true, Point{970, 1000}}}) {
    SCOPED_TRACE(c.name);
    drags.clear();
    pointer.dragOver(true, {960, 1070});
    pointer.dragOver(true, {970, 1000});
    const long moved = moves;
    if (c.letGo)
      pointer.dropped({970, 1000});
    else
      pointer.dragEnded();
    EXPECT_EQ(pointer.pointerLocation(), c.expected);
    EXPECT_EQ(drags, (std::vector<bool>{true, false}));
    // The tick hears of it when the pointer went away.
    EXPECT_EQ(moves, c.letGo ? moved : moved + 1);
    // The leave GTK sends after a drop changes nothing more.
    pointer.dragEnded();
    EXPECT_EQ(pointer.pointerLocation(), c.expected);
    EXPECT_EQ(drags.size(), 2u);
    pointer.left();
  }
}

}  // namespace
}  // namespace brim

// Taps and hover that report where the pointer is, in a named space.
#include "base/ManualQueue.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

using namespace brim;
using namespace brim::ui;

namespace {
// Builds small view trees in a test host, sends them taps, drags and pointer moves in host
// coordinates, and checks the points their handlers receive. Handlers append to a log or set
// captured variables, which the tests read after the input calls return. Each test creates its
// ManualQueue and ScopedMainQueue before the host. Expected points are the host position less the
// view's origin, so (150, 120) on a board at (50, 50) reads 100,70.
const Color kGrey = Color::rgb(0.5, 0.5, 0.5);

// A 200 × 100 board centred in a 300 × 200 host (so at (50, 50)), named
// "plateau", with a 40 × 40 square at its top-left corner.
View board(std::vector<std::string>& log, bool squareHasTap) {
  View square = Rectangle(kGrey).frame(40, 40);
  if (squareHasTap) square = square.onTapGesture([&log] { log.push_back("square"); });
  return ZStack({Rectangle(kGrey).frame(200, 100), square}, Alignment::topLeading())
      .coordinateSpace("plateau")
      .contentShape(Shape::rect())
      .onTapGesture([&log](Point p) { log.push_back("board " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y))); }, "plateau")
      .onContinuousHover(
          [&log](std::optional<Point> p) {
            // The cast to int drops any fraction, so the exact log strings suit whole-point input
            // only.
            log.push_back(p ? "hover " + std::to_string(int(p->x)) + "," + std::to_string(int(p->y)) : "hover none");
          },
          "plateau");
}
}  // namespace

TEST(LocatedInput, TapReportsTheReleaseInItsSpace) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  struct Case {
    const char* name;
    bool squareHasTap;
    Point at;
    std::vector<std::string> taps;
  };
  const Case cases[] = {
      {"on the board", false, {150, 120}, {"board 100,70"}},
      {"on the square without its own tap", false, {60, 60}, {"board 10,10"}},
      {"the square's own tap wins", true, {60, 60}, {"square"}},
      {"outside the board", false, {20, 20}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    // The view's handlers hold a reference to the log, so it is declared before the host and
    // outlives it. A new pair per case keeps entries from carrying over.
    TestHost host([&](BuildContext&) { return board(log, c.squareHasTap); }, {300, 200});
    host.tap(c.at);
    std::vector<std::string> taps;
    for (auto& e : log)
      if (e.rfind("hover", 0) != 0) taps.push_back(e);
    // A tap also reports hover, so those entries are filtered out before comparing.
    EXPECT_EQ(taps, c.taps);
  }
}

TEST(LocatedInput, ShortDragUnderItsMinimumIsALocatedTapOfTheContainer) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::vector<std::string> log;
  int drags = 0;
  TestHost host(
      [&](BuildContext&) {
        return ZStack({Rectangle(kGrey).frame(200, 100),
                       Rectangle(kGrey).frame(40, 40).onDrag([&](const DragValue&) { ++drags; }, [&](const DragValue&) { ++drags; }, "plateau", 1)},
                      Alignment::topLeading())
            .coordinateSpace("plateau")
            .onTapGesture([&](Point p) { log.push_back(std::to_string(p.x) + "," + std::to_string(p.y)); }, "plateau");
      },
      {300, 200});
  // The pointer travels 0.5, under the drag minimum of 1, so neither drag handler runs and the
  // container gets the tap. The release point counts: 60.5 - 50 gives 10.5, where the press would
  // give 10.
  host.drag({60, 60}, {60.5, 60}, 2);
  EXPECT_EQ(drags, 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], std::to_string(10.5) + "," + std::to_string(10.0));
  // Ten points of travel pass the minimum.
  host.drag({60, 60}, {70, 60}, 2);
  EXPECT_GT(drags, 0);
  EXPECT_EQ(log.size(), 1u);  // a drag is no tap
}

TEST(LocatedInput, HoverFollowsEveryMoveThenLeaves) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::vector<std::string> log;
  TestHost host([&](BuildContext&) { return board(log, false); }, {300, 200});
  host.move({20, 20});   // outside: nothing
  host.move({60, 55});   // enters
  host.move({61, 57});   // moves inside: reported again
  // The board ends at (250, 150), so this gives 199,99.
  host.move({249, 149}); // far corner, still inside
  host.move({260, 160}); // leaves
  host.move({60, 55});   // enters again
  // The pointer is inside again by now, so leaving the host must add a second "hover none".
  host.host().pointerLeft();
  EXPECT_EQ(log, (std::vector<std::string>{"hover 10,5", "hover 11,7", "hover 199,99", "hover none", "hover 10,5", "hover none"}));
}

TEST(LocatedInput, WithoutANameTheViewsOwnFrameIsTheSpace) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::optional<Point> tapped, hovered;
  TestHost host(
      [&](BuildContext&) {
        return Rectangle(kGrey).frame(50, 50).onTapGesture([&](Point p) { tapped = p; }, "").onContinuousHover([&](std::optional<Point> p) { hovered = p; });
      },
      {150, 150});
  // The 50 × 50 rectangle is centred at (50, 50), so both handlers should get (10, 20). No
  // separate move is sent: the tap alone must set the hover point.
  host.tap(Point{60, 70});
  ASSERT_TRUE(tapped);
  EXPECT_DOUBLE_EQ(tapped->x, 10);
  EXPECT_DOUBLE_EQ(tapped->y, 20);
  ASSERT_TRUE(hovered);
  EXPECT_DOUBLE_EQ(hovered->x, 10);
  EXPECT_DOUBLE_EQ(hovered->y, 20);
}

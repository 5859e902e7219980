// A row that scrolls sideways.
#include "base/ManualQueue.h"
#include "ui/Node.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brim;
using namespace brim::ui;

TEST(SidewaysScroll, ARowWiderThanItsFrameScrollsWithinItsEnds) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // Ten 30-point squares in a 100-point frame: 200 points to travel.
  std::vector<int> tapped;
  TestHost h([&](BuildContext&) {
    std::vector<View> row;
    for (int i = 0; i < 10; ++i)
      row.push_back(Rectangle(Color::white()).frame(30, 30).onTapGesture([&tapped, i] { tapped.push_back(i); }).tag("sq" + std::to_string(i)));
    return ScrollView(HStack(std::move(row), 2), ScrollAxis::horizontal).frame(100, 30).tag("row");
  }, {100, 30});
  h.update();
  ASSERT_NEAR(h.frame("sq0").x, 0, 0.01);
  EXPECT_NEAR(h.frame("row").height, 30, 0.01);
  struct Step {
    const char* name;
    double dx, dy;
    double expectedOffset;
  };
  const Step steps[] = {
      {"fingers to the left: what lies after comes in", -50, 0, 50},
      {"a plain wheel down moves on too", 0, 40, 90},
      {"past the end stops at the end", -1000, 0, 218},
      {"fingers to the right come back", 18, 0, 200},
      {"past the start stops at the start", 0, -1000, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    h.scroll({50, 15}, s.dx, s.dy);
    auto* scroll = dynamic_cast<ScrollNode*>(h.find("row")->wrapped());
    for (Node* n = h.find("row"); n && !scroll; n = n->wrapped()) scroll = dynamic_cast<ScrollNode*>(n);
    ASSERT_TRUE(scroll);
    EXPECT_NEAR(*scroll->offset, s.expectedOffset, 0.01);
  }
  // What is hit follows the content: 50 points in, after 64 points of
  // scroll, is the fourth square (index 3 spans 96…126).
  h.scroll({50, 15}, -64, 0);
  h.tap(Point{50, 15});
  EXPECT_EQ(tapped, std::vector<int>{3});
  // And so does what is drawn: the square's left edge is 32 points in.
  h.render();
  const Bitmap& b = h.render();
  EXPECT_EQ(b.at({31, 15}).a, 0);  // the gap before it
  EXPECT_GT(b.at({33, 15}).a, 200);
}

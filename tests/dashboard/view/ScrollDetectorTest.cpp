// The swipe detector: strict ±60-point thresholds, the excess dropped, a new
// gesture starting from nothing, and the wrapper fed only while the pointer
// is over it.
#include "base/ManualQueue.h"
#include "dashboard/view/ScrollDetector.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brim;
using namespace brim::ui;

namespace {

// The empty braces leave the event's first member at its default, so the table's cases differ only
// in distance and phase.
ScrollEvent began(double dx, double dy = 0) { return {{}, dx, dy, ScrollPhase::began}; }
ScrollEvent changed(double dx, double dy = 0) { return {{}, dx, dy, ScrollPhase::changed}; }

}  // namespace

TEST(ScrollTrackingView, SwipeTable) {
  struct Case {
    const char* name;
    std::vector<ScrollEvent> events;
    std::vector<int> fired;
    double left;
  };
  // 130 events of one point, the first of them the began. The total first exceeds 60 at the 61st
  // event, which fires -1 and returns it to 0. The 122nd does the same, and the last 8 events
  // leave 8.
  std::vector<ScrollEvent> oneByOne{began(1)};
  for (int i = 1; i < 130; ++i) oneByOne.push_back(changed(1));
  const Case cases[] = {
      {"+60 exactly fires nothing", {began(60)}, {}, 60},
      {"+60.5 fires -1 and resets", {began(60.5)}, {-1}, 0},
      {"-60.5 fires +1", {began(-60.5)}, {1}, 0},
      {"+130 by one point fires twice and leaves 8", oneByOne, {-1, -1}, 8},
      {"a new gesture drops the leftover", {began(50), began(20)}, {}, 20},
      {"later events of a gesture keep adding", {began(50), changed(5), changed(6)}, {-1}, 0},
      {"leftover carries over without a new began", {began(50), changed(-20), changed(31)}, {-1}, 0},
      {"vertical scrolling never fires", {began(0, 200), changed(0, -300)}, {}, 0},
      {"the excess is not carried over", {began(119)}, {-1}, 0},
  };
  // Both views are new for each case, so a distance left by one row cannot help the next row over
  // the threshold.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollTrackingView v;
    std::vector<int> fired;
    v.onSwipe = [&](int d) { fired.push_back(d); };
    for (const ScrollEvent& e : c.events) v.scrollWheel(e);
    EXPECT_EQ(fired, c.fired);
    EXPECT_DOUBLE_EQ(v.accumX, c.left);
    // Without a callback the distance is gathered and reset the same way.
    ScrollTrackingView bare;
    for (const ScrollEvent& e : c.events) bare.scrollWheel(e);
    EXPECT_DOUBLE_EQ(bare.accumX, c.left);
  }
}

TEST(ScrollDetector, FiresForScrollsOverItWithTheNewestCallback) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::vector<std::string> fired;
  std::string generation = "a";
  TestHost h(
      [&](BuildContext&) {
        // The build copies the generation into its callback, so the recorded text tells which
        // build the callback came from. Had the callback read generation itself, a stale one would
        // also report "b" and the last check would prove nothing.
        std::string g = generation;
        return HStack({ScrollDetector([&fired, g](int d) { fired.push_back(g + std::to_string(d)); }).body().frame(100, 50),
                       Rectangle(Color::white()).frame(100, 50)},
                      0);
      },
      {200, 50});
  h.update();
  // Over the other half: the detector does not see it.
  h.move({150, 25});
  // 80 is past the threshold, so silence here can only come from where the pointer is.
  h.scroll({150, 25}, 80, 0);
  EXPECT_TRUE(fired.empty());
  h.move({50, 25});
  h.scroll({50, 25}, 80, 0);
  EXPECT_EQ(fired, (std::vector<std::string>{"a-1"}));
  // The new value reaches the callback only through a rebuild, hence invalidate and then update.
  // The pointer is not moved again: the rebuilt detector must still count it as over itself, and
  // -80 then gives "b1".
  generation = "b";
  h.host().invalidate();
  h.update();
  queue.advance(Seconds(1));
  h.scroll({50, 25}, -80, 0);
  EXPECT_EQ(fired, (std::vector<std::string>{"a-1", "b1"}));
}

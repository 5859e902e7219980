// Taps of several clicks in a row: the double click beside the single one.
#include "base/ManualQueue.h"
#include "ui/Node.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace brim;
using namespace brim::ui;

namespace {

// A 40 × 40 square that opens on a double click and toggles on a single one,
// beside a plain tap target.
struct Clicks {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  std::string log;
  TestHost h{[this](BuildContext&) {
               return HStack({Rectangle(Color::white())
                                  .frame(40, 40)
                                  .onTapGesture(2, [this] { log += "open "; })
                                  .onTapGesture([this] { log += "toggle "; })
                                  .tag("tile"),
                              Rectangle(Color::white()).frame(40, 40).onTapGesture([this] { log += "plain "; }).tag("plain")},
                             0);
             },
             {80, 40}};
  void wait(double s) { queue.advance(Seconds(s)); }
};

}  // namespace

TEST(TapCount, ClicksInARowAgainstTheInterval) {
  struct Case {
    const char* name;
    std::vector<double> gaps;  // before each click after the first, seconds
    double after;              // waited after the last click
    std::string expected;
  };
  const double i = ViewHost::kDefaultDoubleClickInterval;
  const std::vector<Case> cases{
      {"one click toggles once the interval is out", {}, i + 0.01, "toggle "},
      {"one click does nothing before the interval is out", {}, i - 0.05, ""},
      {"two quick clicks open and do not toggle", {0.1}, 2, "open "},
      {"two clicks a little over the interval apart are two singles", {i + 0.05}, 2, "toggle toggle "},
      {"three quick clicks: a double, then a single that waits", {0.1, 0.1}, 2, "open toggle "},
      {"four quick clicks: two doubles", {0.1, 0.1, 0.1}, 2, "open open "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clicks k;
    Point at{20, 20};
    k.h.tap(at);
    for (double g : c.gaps) {
      k.wait(g);
      k.h.tap(at);
    }
    k.wait(c.after);
    EXPECT_EQ(k.log, c.expected);
  }
}

TEST(TapCount, APlainTapActsAtOnceAndClicksElsewhereStartANewRun) {
  Clicks k;
  k.h.tap(Point{60, 20});
  EXPECT_EQ(k.log, "plain ");  // no wait for a tap with no longer sibling
  k.log.clear();
  // A click on the tile, then one 20 points away on it: still one view, but
  // too far for a double click.
  k.h.tap(Point{10, 10});
  k.wait(0.1);
  k.h.tap(Point{30, 30});
  k.wait(1);
  EXPECT_EQ(k.log, "toggle toggle ");
  k.log.clear();
  // A click on the plain square between two on the tile breaks the run,
  // and settles the first one as a single click.
  k.h.tap(Point{20, 20});
  k.wait(0.05);
  k.h.tap(Point{60, 20});
  k.wait(0.05);
  k.h.tap(Point{20, 20});
  k.wait(1);
  EXPECT_EQ(k.log, "toggle plain toggle ");
}

TEST(TapCount, TheDesktopIntervalCountsAndNonsenseIsIgnored) {
  Clicks k;
  k.h.host().setDoubleClickInterval(0.8);
  k.h.host().setDoubleClickInterval(-1);
  k.h.host().setDoubleClickInterval(std::nan(""));
  EXPECT_DOUBLE_EQ(k.h.host().doubleClickInterval(), 0.8);
  k.h.tap(Point{20, 20});
  k.wait(0.6);
  k.h.tap(Point{20, 20});
  k.wait(2);
  EXPECT_EQ(k.log, "open ");
}

TEST(TapCount, AWaitingSingleTapDiesWithItsHost) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  int toggles = 0;
  {
    TestHost h([&](BuildContext&) {
      return Rectangle(Color::white()).frame(40, 40).onTapGesture(2, [] {}).onTapGesture([&] { ++toggles; });
    }, {40, 40});
    h.tap(Point{20, 20});
  }
  queue.advance(Seconds(1));
  EXPECT_EQ(toggles, 0);
}

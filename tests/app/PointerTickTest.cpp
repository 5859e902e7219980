#include "app/PointerTick.h"

#include "AppFixture.h"
#include "platform/GdkScreens.h"

#include <functional>

using namespace brim;
using brim::test::AppFixture;

namespace {
const Rect kScreen{0, 0, 1512, 982};
}

using Tick = AppFixture;

TEST_F(Tick, HotZoneEdgesExpandTheCollapsedIsland) {
  EXPECT_EQ(PointerTick::hotZone(kScreen), (Rect{606, 938, 300, 44}));
  struct Case {
    Point p;
    bool expands;
  };
  const Case cases[] = {
      {{756, 950}, true},  {{756, 930}, false}, {{606, 938}, true},  {{605.9, 950}, false},
      {{905.9, 981.9}, true}, {{906, 950}, false}, {{756, 982}, false}, {{756, 937.9}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    model->island.expanded = false;
    PointerTick::tick(*model, kScreen, c.p);
    EXPECT_EQ(*model->island.expanded, c.expands);
  }
}

// The pointer on a pixel row is at that row's centre: the top row of the
// screen, where a pointer flicked upwards stops, lies inside the hot zone.
// GDK reports device pixels / scale, and a screen's height in whole points.
TEST_F(Tick, EveryPixelRowOfTheHotZoneOpensTheIsland) {
  struct Case {
    const char* name;
    int widthPx, heightPx, scale;
    int column, row;  // device pixels from the top-left
    bool inside;
  };
  const Case cases[] = {
      {"1920x1080 top row", 1920, 1080, 1, 960, 0, true},
      {"1920x1080 row 43", 1920, 1080, 1, 960, 43, true},
      {"1920x1080 row 44", 1920, 1080, 1, 960, 44, false},
      {"1920x1080 first column", 1920, 1080, 1, 810, 0, true},
      {"1920x1080 column before", 1920, 1080, 1, 809, 0, false},
      {"1920x1080 last column", 1920, 1080, 1, 1109, 0, true},
      {"1920x1080 column after", 1920, 1080, 1, 1110, 0, false},
      {"1728x1117 top row", 1728, 1117, 1, 864, 0, true},
      {"1728x1117 row 43", 1728, 1117, 1, 864, 43, true},
      {"1728x1117 row 44", 1728, 1117, 1, 864, 44, false},
      {"1920x1080 at 2x top row", 1920, 1080, 2, 960, 0, true},
      {"1920x1080 at 2x row 43", 1920, 1080, 2, 960, 43, true},
      {"1920x1080 at 2x row 44", 1920, 1080, 2, 960, 44, true},
      {"1920x1080 at 2x row 87", 1920, 1080, 2, 960, 87, true},
      {"1920x1080 at 2x row 88", 1920, 1080, 2, 960, 88, false},
      {"1920x1080 at 2x first column", 1920, 1080, 2, 660, 0, true},
      {"1920x1080 at 2x column before", 1920, 1080, 2, 659, 0, false},
      {"1920x1080 at 2x last column", 1920, 1080, 2, 1259, 0, true},
      {"1920x1080 at 2x column after", 1920, 1080, 2, 1260, 0, false},
      {"1728x1117 at 2x top row", 1728, 1117, 2, 864, 0, true},
      {"1728x1117 at 2x row 43", 1728, 1117, 2, 864, 43, true},
      {"1728x1117 at 2x row 44", 1728, 1117, 2, 864, 44, true},
      {"1728x1117 at 2x row 87", 1728, 1117, 2, 864, 87, true},
      {"1728x1117 at 2x row 88", 1728, 1117, 2, 864, 88, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As GDK reports them: the monitor in whole points, the pointer in
    // device pixels / scale.
    const double height = c.heightPx / c.scale;
    const Rect frame{0, 0, double(c.widthPx / c.scale), height};
    const Point p = GdkScreens::pointInPoints(double(c.column) / c.scale, double(c.row) / c.scale, height, c.scale);
    EXPECT_EQ(PointerTick::hotZone(frame).contains(p), c.inside) << p.x << "," << p.y;
    model->island.view = AppView::home;
    model->island.expanded = false;
    PointerTick::tick(*model, frame, p);
    EXPECT_EQ(*model->island.expanded, c.inside);
  }
}

TEST_F(Tick, GrownRectKeepsTheExpandedIslandOpen) {
  // Expanded home, 480 × 160: bottom edge at 822, sides at 516 and 996.
  struct Case {
    const char* name;
    Point p;
    bool staysOpen;
  };
  const Case cases[] = {
      {"10 below", {756, 812}, true},  {"20 below", {756, 802}, false},  {"16 below", {756, 806}, true},
      {"20 left", {496, 900}, false},  {"20 right", {1016, 900}, false}, {"10 right", {1005, 900}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->island.expanded = true;
    ASSERT_EQ(model->island.shape(), (Size{480, 160}));
    PointerTick::tick(*model, kScreen, c.p);
    EXPECT_EQ(*model->island.expanded, c.staysOpen);
  }
}

// "Commencer" at the foot of the permission page (480 × 480) leads to the
// smaller home (480 × 160): the pointer resting on the button is then far
// below the home, and the island stays open until the pointer leaves the
// page's rectangle or comes into the home's.
TEST_F(Tick, AViewThatShrinksUnderTheRestingPointerKeepsTheIslandOpen) {
  const Point onCommencer{756, 982 - 414};
  const Point besidePage{756 - 230, 982 - 300};  // inside the page, outside the home
  const Point belowPage{756, 982 - 500};
  const Point inHome{756, 982 - 100};
  struct Step {
    Point p;
    bool expanded;
  };
  struct Case {
    const char* name;
    std::vector<Step> after;  // the ticks after "Commencer"
  };
  const Case cases[] = {
      {"resting", {{onCommencer, true}, {onCommencer, true}}},
      {"moving within the page", {{onCommencer, true}, {besidePage, true}}},
      {"moving out of the page", {{onCommencer, true}, {belowPage, false}, {onCommencer, false}}},
      {"into the home, then out of it", {{inHome, true}, {onCommencer, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->island.view = AppView::onboarding;
    model->island.expanded = false;
    PointerTick::tick(*model, kScreen, {756, 970});
    ASSERT_TRUE(*model->island.expanded);
    ASSERT_EQ(model->island.shape(), (Size{480, 480}));
    PointerTick::tick(*model, kScreen, onCommencer);
    ASSERT_TRUE(*model->island.expanded);
    model->island.view = AppView::home;  // what "Commencer" does
    ASSERT_EQ(model->island.shape(), (Size{480, 160}));
    for (const Step& s : c.after) {
      PointerTick::tick(*model, kScreen, s.p);
      EXPECT_EQ(*model->island.expanded, s.expanded) << s.p.x << "," << s.p.y;
    }
    EXPECT_EQ(*model->island.view, AppView::home);
  }
  // Closed by Esc meanwhile, it opens again only from the hot zone.
  model->island.view = AppView::onboarding;
  PointerTick::tick(*model, kScreen, {756, 970});
  PointerTick::tick(*model, kScreen, onCommencer);
  model->island.view = AppView::home;
  PointerTick::closeAll(*model);
  PointerTick::tick(*model, kScreen, onCommencer);
  model->island.expanded = true;  // opened again by something else
  PointerTick::tick(*model, kScreen, onCommencer);
  EXPECT_FALSE(*model->island.expanded);
}

TEST_F(Tick, ACollapsingTickDoesNotTestTheHotZone) {
  // An expanded cast tab only 10 high: its grown rect (y 956..998) leaves
  // most of the hot zone (y 938..982) outside.
  model->island.view = AppView::cast;
  model->island.viewHeight = 10;
  model->island.expanded = true;
  ASSERT_EQ(model->island.shape(), (Size{480, 10}));
  const Point inHotZoneOutsideGrown{756, 945};
  ASSERT_TRUE(PointerTick::hotZone(kScreen).contains(inHotZoneOutsideGrown));
  ASSERT_FALSE(PointerTick::grownRect(PointerTick::islandRect(kScreen, model->island.shape())).contains(inHotZoneOutsideGrown));
  // The tick that collapses does not open the island again at once.
  PointerTick::tick(*model, kScreen, inHotZoneOutsideGrown);
  EXPECT_FALSE(*model->island.expanded);
  EXPECT_EQ(*model->island.view, AppView::cast);  // the tab is kept
  // The next tick finds a collapsed island under a pointer in the hot zone.
  PointerTick::tick(*model, kScreen, inHotZoneOutsideGrown);
  EXPECT_TRUE(*model->island.expanded);
}

TEST_F(Tick, TheaterHoldsTheIslandOpen) {
  model->island.view = AppView::cast;
  model->castBridge.phase = CastBridge::Phase::live;
  model->island.theater = true;
  model->island.isDragging = true;
  PointerTick::tick(*model, kScreen, {10, 10});
  EXPECT_TRUE(*model->island.expanded);
  EXPECT_FALSE(*model->island.dropHover);
  PointerTick::tick(*model, kScreen, {756, 975});
  EXPECT_FALSE(*model->island.dropHover);
}

TEST_F(Tick, TheaterEndsWhenTheCastTabOrStreamGoes) {
  model->island.view = AppView::cast;
  model->castBridge.phase = CastBridge::Phase::live;
  model->island.theater = true;
  model->island.view = AppView::home;
  EXPECT_FALSE(*model->island.theater);
  PointerTick::tick(*model, kScreen, {10, 10});
  EXPECT_FALSE(*model->island.expanded);

  // What ends theater mode while it shows a watched cast on the cast tab.
  struct Case {
    const char* name;
    std::function<void(AppRoot&)> change;
    bool theater;
  };
  const Case cases[] = {
      {"the stream reconnects", [](AppRoot& r) { r.castBridge.phase = CastBridge::Phase::reconnecting; }, false},
      {"the cast ends", [](AppRoot& r) { r.castBridge.phase = CastBridge::Phase::idle; }, false},
      {"another tab", [](AppRoot& r) { r.island.view = AppView::party; }, false},
      {"a broadcast of our own starts (a code appears)", [](AppRoot& r) { r.castBridge.code = std::string("K7Q2ZP"); }, false},
      {"connected turns live", [](AppRoot& r) { r.castBridge.phase = CastBridge::Phase::live; }, true},
      {"the code stays empty", [](AppRoot& r) { r.castBridge.code = std::string(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->castBridge.code = std::string();
    model->castBridge.phase = CastBridge::Phase::connected;
    model->island.view = AppView::cast;
    model->island.theater = true;
    c.change(*model);
    EXPECT_EQ(*model->island.theater, c.theater);
  }
}

TEST_F(Tick, BannerTurnsIntoTheExpandedHome) {
  model->notices.pushNotif("fini");
  ASSERT_EQ(model->island.shape(), (Size{380, 90}));
  // Banner spans x 566..946, y 892..982; grown by 16: 550..962, 876..998.
  PointerTick::tick(*model, kScreen, {756, 700});
  EXPECT_EQ(*model->island.view, AppView::notification);
  EXPECT_FALSE(*model->island.expanded);
  PointerTick::tick(*model, kScreen, {551, 877});
  EXPECT_EQ(*model->island.view, AppView::home);
  EXPECT_TRUE(*model->island.expanded);
}

TEST_F(Tick, BannerGoneReturnsToHomeCollapsed) {
  model->notices.pushNotif("fini");
  advance(4.5);
  PointerTick::tick(*model, kScreen, {10, 10});
  EXPECT_EQ(*model->island.view, AppView::home);
  EXPECT_FALSE(*model->island.expanded);
  // Expanded notification view with the pointer away collapses to home.
  model->island.view = AppView::notification;
  model->island.expanded = true;
  PointerTick::tick(*model, kScreen, {10, 10});
  EXPECT_FALSE(*model->island.expanded);
  EXPECT_EQ(*model->island.view, AppView::home);
}

TEST_F(Tick, DropHoverWhileAFileDragIsOverTheIsland) {
  PointerTick::dragged(*model, true);
  PointerTick::tick(*model, kScreen, {756, 970});
  // The first tick expands (hot zone); the island is then 480 × 160.
  PointerTick::tick(*model, kScreen, {756, 970});
  EXPECT_TRUE(*model->island.dropHover);
  PointerTick::dragged(*model, false);
  PointerTick::tick(*model, kScreen, {756, 970});
  EXPECT_FALSE(*model->island.dropHover);
}

TEST_F(Tick, WritesNotifyOnlyOnChange) {
  int changes = 0;
  auto sub = model->island.objectWillChange.connect([&] { ++changes; });
  for (int i = 0; i < 30; ++i) PointerTick::tick(*model, kScreen, {10, 10});
  EXPECT_EQ(changes, 0);
  PointerTick::tick(*model, kScreen, {756, 970});
  EXPECT_EQ(changes, 1);
}

TEST_F(Tick, BottomIsReportedToTheSuiteLink) {
  PointerTick::tick(*model, kScreen, {10, 10});
  EXPECT_EQ(model->suite.lastBottom(), std::optional<double>(32));
  PointerTick::tick(*model, kScreen, {756, 970});
  EXPECT_EQ(model->suite.lastBottom(), std::optional<double>(160));
  PointerTick::tick(*model, kScreen, {756, 970});
  ASSERT_EQ(suiteBus.posts.size(), 2u);  // a repeat within half a point is not posted
  EXPECT_EQ(suiteBus.posts.back().name, "com.kavenor.suite.notch");
}

TEST_F(Tick, NoScreenNoWrite) {
  PointerTick::tick(*model, std::nullopt, {756, 970});
  EXPECT_FALSE(*model->island.expanded);
  EXPECT_FALSE(model->suite.lastBottom().has_value());
}

TEST_F(Tick, EscClosesEverything) {
  model->island.view = AppView::cast;
  model->castBridge.phase = CastBridge::Phase::live;
  model->island.theater = true;
  model->island.expanded = true;
  model->notices.pokeParlorin("x");
  PointerTick::closeAll(*model);
  EXPECT_FALSE(*model->island.theater);
  EXPECT_EQ(*model->island.view, AppView::home);
  EXPECT_FALSE(*model->island.expanded);
}

// The program calls mouseUp with no URLs: files dropped on the island come
// through the window's drop handler (see tests/app/drop, where a real drag
// from another client lands on the shelf once per drag). A mouse-up itself,
// wherever it is and whatever the drag count, ends the drag and takes nothing.
TEST_F(Tick, AMouseUpEndsTheDragAndTakesNoFiles) {
  long last = 7;
  struct Case {
    const char* name;
    Point p;
    long changeCount;
  };
  const Case cases[] = {
      {"same drag over the island", {756, 970}, 7},
      {"new drag outside the island", {10, 10}, 8},
      {"new drag over the island", {756, 970}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointerTick::dragged(*model, true);
    ASSERT_TRUE(*model->island.isDragging);
    EXPECT_FALSE(PointerTick::mouseUp(*model, kScreen, c.p, c.changeCount, last, {}));
    EXPECT_FALSE(*model->island.isDragging);
    EXPECT_EQ(last, c.changeCount);
    queue.runPending();
    EXPECT_TRUE(model->shelf.items->empty());
    EXPECT_NE(*model->island.view, AppView::drop);
  }
}

// Where the pointer is seen only over the island's window, the window takes
// it exactly where the tick decides something: the hot zone at rest, the
// grown island (with the hot zone) while it shows.
TEST_F(Tick, TheWindowTakesThePointerWhereTheTickLooks) {
  // The panel: 1000 wide, centred, hanging from the top of the screen.
  const Rect panel{256, 482, 1000, 500};
  struct Case {
    const char* name;
    bool expanded;
    Rect want;  // window points, y down
  };
  const Case cases[] = {
      // Hot zone 606..906 × 938..982: window x 350, from the top, 300 × 44.
      {"at rest: the hot zone", false, {350, 0, 300, 44}},
      // Home 480 × 160 grown by 16: 500..1012 × 806..998, which holds the hot zone.
      {"open: the grown island", true, {244, -16, 512, 192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->island.expanded = c.expanded;
    EXPECT_EQ(PointerTick::inputRect(panel, kScreen, model->island), c.want);
  }
  // A narrow island that shows something at rest still takes the whole hot
  // zone: the tick opens it from there.
  model->island.expanded = false;
  model->island.view = AppView::cast;
  model->island.viewHeight = 10;
  model->island.expanded = true;
  const Rect open = PointerTick::inputRect(panel, kScreen, model->island);
  EXPECT_LE(open.y, 0);
  EXPECT_LE(open.x, 350);
  EXPECT_GE(open.maxX(), 650);
  EXPECT_GE(open.maxY(), 44);
  // The hot zone's every point is inside the rect, and the tick would open
  // the island from each; outside it the window takes nothing at rest.
  model->island.expanded = false;
  model->island.view = AppView::home;
  const Rect rest = PointerTick::inputRect(panel, kScreen, model->island);
  for (Point p : {Point{606.5, 981.5}, Point{905.5, 938.5}, Point{756, 960}}) {
    const Point inWindow{p.x - panel.x, panel.maxY() - p.y};
    EXPECT_TRUE(rest.contains(inWindow)) << p.x << "," << p.y;
    model->island.expanded = false;
    PointerTick::tick(*model, kScreen, p);
    EXPECT_TRUE(*model->island.expanded) << p.x << "," << p.y;
    model->island.expanded = false;
  }
}

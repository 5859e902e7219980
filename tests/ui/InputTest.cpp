/*
 * These tests drive a headless host with synthetic pointer, drag and scroll input and check which
 * closures in a small view tree run. A test builds its tree from a closure that captures local
 * counters, flags or logs by reference, sends input at host coordinates, then reads those locals
 * back. The locals and the manual queue are declared before the host, so they outlive the closures
 * it holds. Where a plain local changes what the tree should show, the host must be invalidated
 * before the next update or render, since nothing else tells it of the change.
 */
#include "base/ManualQueue.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace brim;
using namespace brim::ui;

namespace {
const Color kGrey = Color::rgb(0.5, 0.5, 0.5);
}

// The row is 200 wide with a spacer between two 40-point boxes, so the button covers x 160 to 200
// and a tap at x = 180 lands on it. One tap must raise at most one of the two counters: an enabled
// button keeps it from the row, and a disabled one still keeps it but runs nothing. Only turning
// hit testing off lets the tap through to the row behind.
TEST(Input, ButtonInsideATappableRowWins) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  struct Case {
    const char* name;
    bool buttonHitTesting;
    bool buttonDisabled;
    Point at;
    int row, button;
  };
  const Case cases[] = {
      {"tap on the button", true, false, {180, 20}, 0, 1},
      {"tap on the row", true, false, {20, 20}, 1, 0},
      {"hit testing off under the button", false, false, {180, 20}, 1, 0},
      {"disabled button swallows nothing, fires nothing", true, true, {180, 20}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int row = 0, button = 0;
    TestHost host(
        [&](BuildContext&) {
          View b = Button([&] { ++button; }, [](const ButtonState& s) { return Rectangle(s.pressed ? Color::black() : kGrey).frame(40, 40); })
                       .allowsHitTesting(c.buttonHitTesting)
                       .disabled(c.buttonDisabled);
          return HStack({Rectangle(kGrey).frame(40, 40), Spacer(), b}, 0).frame(200, 40).contentShape(Shape::rect()).onTapGesture([&] { ++row; });
        },
        {200, 40});
    host.tap(c.at);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(button, c.button);
  }
}

// The 20-point square is centred in a 100-point host, so it is laid out from 40 to 60 on both
// axes, and each wrapper then changes where it appears. Most miss points lie where a test against
// the untransformed or unclipped shape would wrongly report a hit.
TEST(Input, HitTestingFollowsTransformsAndClips) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  struct Case {
    const char* name;
    std::function<View(View)> wrap;
    Point hit, miss;
    int tapsAtHit = 1;
  };
  // Offset moves the square to x 70 to 90, so 45 misses although it was laid out there. Doubling
  // it spans 30 to 70, which takes in 32. Turned by 45 degrees its half-diagonal is about 14.1:
  // (50, 62) is 12 from the centre along it and hits, while (59, 59) sums to 18 and misses. The
  // clip keeps x 45 to 55 of content that runs on to 65, so 58 misses. A scale of 0 leaves no area
  // to hit, even at the centre.
  const Case cases[] = {
      {"offset", [](View v) { return v.offset(30, 0); }, {80, 50}, {45, 50}},
      {"scale about the centre", [](View v) { return v.scaleEffect(2); }, {32, 50}, {15, 50}},
      {"rotation", [](View v) { return v.rotationEffect(M_PI / 4); }, {50, 62}, {59, 59}},
      {"clip", [](View v) { return v.frame(10, 20, Alignment::leading()).clipped(); }, {46, 50}, {58, 50}},
      {"scaled to nothing", [](View v) { return v.scaleEffect(0); }, {50, 50}, {50, 50}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int taps = 0;
    TestHost host([&](BuildContext&) { return c.wrap(Rectangle(kGrey).frame(20, 20).onTapGesture([&] { ++taps; })); }, {100, 100});
    // The miss goes first, while the counter is still 0, so the count after the second tap comes
    // from the hit point alone.
    host.tap(c.miss);
    EXPECT_EQ(taps, 0);
    host.tap(c.hit);
    EXPECT_EQ(taps, c.tapsAtHit);
  }
}

TEST(Input, TapNeedsTheSameTargetUnderTheRelease) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  int a = 0, b = 0;
  TestHost host(
      [&](BuildContext&) {
        return HStack({Rectangle(kGrey).frame(40, 40).onTapGesture([&] { ++a; }), Rectangle(kGrey).frame(40, 40).onTapGesture([&] { ++b; })}, 0);
      },
      {80, 40});
  // The press lands on the first box (x 0 to 40) and the release on the second (x 40 to 80).
  // Neither may count it as a tap; checking the sum covers both counters at once.
  host.host().pointerPressed({10, 10});
  host.host().pointerReleased({70, 10});
  EXPECT_EQ(a + b, 0);
}

// The inner box covers 40 to 60 in the middle of the outer one. Moving onto it must not send the
// outer view a leave, because the pointer is still inside it; that is why "outer-" comes last, and
// only once the pointer leaves the host.
TEST(Input, HoverEntersAndLeaves) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::vector<std::string> events;
  TestHost host(
      [&](BuildContext&) {
        return ZStack({Rectangle(kGrey).frame(100, 100),
                       Rectangle(kGrey).frame(20, 20).onHover([&](bool in) { events.push_back(in ? "inner+" : "inner-"); }).help("Salut")})
            .onHover([&](bool in) { events.push_back(in ? "outer+" : "outer-"); });
      },
      {100, 100});
  host.move({10, 10});
  EXPECT_EQ(host.host().tooltip(), std::nullopt);
  host.move({50, 50});
  EXPECT_EQ(host.host().tooltip(), std::optional<std::string>("Salut"));
  host.move({10, 10});
  host.host().pointerLeft();
  EXPECT_EQ(events, (std::vector<std::string>{"outer+", "inner+", "inner-", "outer-"}));
}

// The draggable box sits under a 20-point strip and is centred, so it covers x 30 to 70 and y 20
// to 60. A start at host y = 40 would read 20 in the box's own coordinates, so the expected 40
// proves that the named space is used. The drag ends at x = 80, outside the box, and must still be
// reported to it.
TEST(Input, DragReportsInItsNamedSpace) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::vector<DragValue> changes;
  std::optional<DragValue> ended;
  int taps = 0;
  TestHost host(
      [&](BuildContext&) {
        return VStack({Rectangle(kGrey).frame(100, 20),
                       Rectangle(kGrey)
                           .frame(40, 40)
                           .onTapGesture([&] { ++taps; })
                           .onDrag([&](const DragValue& v) { changes.push_back(v); }, [&](const DragValue& v) { ended = v; }, "panel")},
                      0)
            .coordinateSpace("panel");
      },
      {100, 60});
  host.drag({50, 40}, {80, 44}, 6);
  // These must stop the test on failure: reading the front of an empty vector or an empty optional
  // below would be undefined.
  ASSERT_FALSE(changes.empty());
  ASSERT_TRUE(ended);
  EXPECT_EQ(taps, 0);  // a drag is not a tap
  // The panel starts at y = 0: the start point is the same as in the host.
  EXPECT_NEAR(ended->startLocation.y, 40, 1e-9);
  EXPECT_NEAR(ended->location.x, 80, 1e-9);
  EXPECT_NEAR(ended->translation.width, 30, 1e-9);
  // Movements under the minimum distance are not reported.
  EXPECT_GE(std::hypot(changes.front().translation.width, changes.front().translation.height), 10);
}

TEST(Input, ButtonShowsItsPressedState) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TestHost host(
      [&](BuildContext&) {
        return Button([] {}, [](const ButtonState& s) { return Rectangle(s.pressed ? Color::black() : Color::white()).frame(40, 40).tag("label"); });
      },
      {40, 40});
  host.render();
  EXPECT_EQ(host.render().pixel(20, 20).r, 255);
  host.host().pointerPressed({20, 20});
  host.update();
  EXPECT_EQ(host.render().pixel(20, 20).r, 0);
  host.host().pointerReleased({20, 20});
  host.update();
  EXPECT_EQ(host.render().pixel(20, 20).r, 255);
}

// A button that a change of view brings under a pointer that stays still
// gets no move, only the press: once the pointer leaves, it shows unhovered
// again, as does the button that was under the pointer before.
TEST(Input, AButtonPressedWhereItCameUnderAStillPointerLosesItsHoverWhenThePointerLeaves) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  struct Case {
    const char* name;
    bool overAnotherFirst;  // the other button was under the pointer before the swap
  };
  const Case cases[] = {{"over nothing before", false}, {"over another button before", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool swapped = false;
    std::map<std::string, bool> hovered;
    // Each build of a label records the hover state it was given, so the map holds the state of
    // the latest build, not a live query. The name is captured by copy because the parameter may
    // refer to a temporary that is gone by the time the label is built.
    auto button = [&](const std::string& name) {
      return Button([] {}, [&, name](const ButtonState& s) {
               hovered[name] = s.hovered;
               return Rectangle(kGrey).frame(40, 40);
             });
    };
    TestHost host(
        [&](BuildContext&) {
          // "a" sits under the pointer's place before the swap when asked,
          // "b" only after it; the pointer never moves in between.
          View a = button("a").offset(c.overAnotherFirst && !swapped ? 0 : 120, 0);
          // Before the swap this button covers x 60 to 100, clear of the pointer at 20; afterwards
          // it covers 0 to 40, right under it. The other button is then at 120 to 160 in both
          // cases.
          View b = button("b").offset(swapped ? 0 : 60, 0);
          return ZStack({Rectangle(Color::black()).frame(200, 40), a, b}, Alignment::topLeading());
        },
        {200, 40});
    host.update();
    host.move({20, 20});
    host.update();
    EXPECT_EQ(hovered["a"], c.overAnotherFirst);
    swapped = true;
    // The flag is a plain local, so the host has to be told to rebuild.
    host.host().invalidate();
    host.update();
    ASSERT_FALSE(hovered["b"]) << "nothing moved over it yet";
    host.host().pointerPressed({20, 20});
    host.update();
    host.host().pointerReleased({20, 20});
    host.update();
    // The hover gained through the press has to outlast the release, since the pointer is still
    // over the button.
    EXPECT_TRUE(hovered["b"]) << "pressed, it is under the pointer";
    // x = 100 lies between the two buttons' places after the swap, so neither may stay hovered.
    host.move({100, 20});
    host.update();
    EXPECT_FALSE(hovered["b"]);
    EXPECT_FALSE(hovered["a"]);
  }
}

// The modifier is on the enclosing stack, not on the button, so this also checks that the disabled
// state reaches descendants through the button state handed to the label.
TEST(Input, DisabledButtonsDrawTheirDisabledLook) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  bool off = false;
  TestHost host(
      [&](BuildContext&) {
        return VStack({Button([] {}, [](const ButtonState& s) { return Rectangle(s.enabled ? Color::white() : Color::black()).frame(40, 40); })})
            .disabled(off);
      },
      {40, 40});
  EXPECT_EQ(host.render().pixel(20, 20).r, 255);
  off = true;
  host.host().invalidate();
  EXPECT_EQ(host.render().pixel(20, 20).r, 0);
}

// Unlike the tests that change a plain local, this one never invalidates by hand: assigning the
// published value must itself request the frame. Observing alone must not, hence the check before
// the assignment. The model is declared before the host that observes it and so is destroyed after
// it.
TEST(Input, ObservedModelChangesRebuild) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  struct Model : ObservableObject {
    Published<double> width{this, 10};
  } model;
  TestHost host([&](BuildContext&) { return Rectangle(Color::black()).frame(model.width.get(), 10).tag("bar"); }, {100, 20});
  host.host().observe(model);
  EXPECT_FALSE(host.host().needsFrame());
  model.width = 50;
  EXPECT_TRUE(host.host().needsFrame());
  host.update();
  EXPECT_EQ(host.frame("bar").width, 50);
}

TEST(Input, AccessibilityLabelsStayInTheTree) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TestHost host(
      [&](BuildContext&) {
        return HStack({Symbol("lock.fill", 12, Color::white()).accessibilityLabel("Verrouillé").tag("lock"), Rectangle(kGrey).frame(10, 10).tag("plain")});
      },
      {100, 40});
  EXPECT_EQ(host.accessibilityLabel("lock"), std::optional<std::string>("Verrouillé"));
  EXPECT_EQ(host.accessibilityLabel("plain"), std::nullopt);
}

TEST(Input, SecondaryClickOffersTheInnermostContextMenu) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::string chosen;
  TestHost host(
      [&](BuildContext&) {
        return HStack({Rectangle(kGrey).frame(40, 40).contextMenu({{"Ouvrir", [&] { chosen = "open"; }}, {"Copier", [&] { chosen = "copy"; }}}),
                       Rectangle(kGrey).frame(40, 40)},
                      0)
            .contextMenu({{"Retirer", [&] { chosen = "remove"; }}});
      },
      {80, 40});
  // x = 20 is over the first box, whose own two entries replace the row's menu instead of being
  // merged with it. x = 60 is over the second box, which has no menu, so the lookup falls back to
  // the row's single entry.
  auto inner = host.contextMenu({20, 20});
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner[1].title, "Copier");
  inner[1].action();
  EXPECT_EQ(chosen, "copy");
  auto outer = host.contextMenu({60, 20});
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(outer[0].title, "Retirer");
}

// Monitors see every scroll, horizontal ones included, with the gesture's
// phase from the pauses between them, and take nothing from the views.
TEST(Input, ScrollMonitorsSeeEveryScrollWithItsPhase) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TestHost host(
      [&](BuildContext&) {
        std::vector<View> rows;
        for (int i = 0; i < 10; ++i) rows.push_back(Rectangle(kGrey).frame(100, 30));
        return ScrollView(VStack(rows, 0)).frame(100, 60);
      },
      {100, 60});
  std::vector<ScrollEvent> seen;
  auto monitor = host.host().addScrollMonitor([&](const ScrollEvent& e) { seen.push_back(e); });
  struct Step {
    // The wait is in seconds since the previous scroll, not since the gesture began: the third
    // step comes 0.249 s after the first and still belongs to the same gesture.
    double wait, dx, dy;
    ScrollPhase phase;
  };
  const Step steps[] = {
      {0, 5, 0, ScrollPhase::began},        // the first scroll begins
      {0.1, -3, 1, ScrollPhase::changed},   // 100 ms later: the same gesture
      {0.149, 0, 2, ScrollPhase::changed},  // just under the pause
      {0.15, 7, 0, ScrollPhase::began},     // a pause of 150 ms: a new gesture
      {1, 0, 0, ScrollPhase::began},
  };
  for (const Step& s : steps) {
    // Time moves only through the queue, which lets 0.149 s and 0.15 s fall reliably on either
    // side of the limit.
    queue.advance(Seconds(s.wait));
    host.scroll({50, 30}, s.dx, s.dy);
  }
  // A size mismatch must stop here, because the loop below uses the same index for both sequences.
  ASSERT_EQ(seen.size(), std::size(steps));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].phase, steps[i].phase);
    EXPECT_EQ(seen[i].dx, steps[i].dx);
    EXPECT_EQ(seen[i].dy, steps[i].dy);
  }
  monitor.cancel();
  host.scroll({50, 30}, 3, 0);
  EXPECT_EQ(seen.size(), std::size(steps));  // a removed monitor hears nothing
}

// A monitor consumes nothing: the scroll view under the pointer still moves.
TEST(Input, ScrollMonitorLeavesTheScrollToTheViews) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  int tapped = -1;
  TestHost host(
      [&](BuildContext&) {
        std::vector<View> rows;
        for (int i = 0; i < 10; ++i) rows.push_back(Rectangle(kGrey).frame(100, 30).onTapGesture([&, i] { tapped = i; }));
        return ScrollView(VStack(rows, 0)).frame(100, 60);
      },
      {100, 60});
  int heard = 0;
  auto monitor = host.host().addScrollMonitor([&](const ScrollEvent&) { ++heard; });
  // After scrolling by 100, the tap at y = 45 falls at 145 in the content, inside the row that
  // spans 120 to 150, which is index 4. Without the scroll it would hit index 1, so the result
  // shows that the monitor did not hold the event back.
  host.scroll({50, 30}, 0, 100);
  host.tap(Point{50, 45});
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(tapped, 4);
}

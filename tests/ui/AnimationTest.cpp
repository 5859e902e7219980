#include "base/ManualQueue.h"
#include "ui/Animation.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace brim;
using namespace brim::ui;

namespace {

// The spring's differential equation x'' = -ω0² x - 2ζω0 x', integrated
// numerically (RK4): an independent check of the closed form.
double integrate(double response, double zeta, double x0, double v0, double t) {
  double w = 2 * M_PI / response, x = x0, v = v0;
  const int steps = 20000;
  double h = t / steps;
  auto acc = [&](double px, double pv) { return -w * w * px - 2 * zeta * w * pv; };
  for (int i = 0; i < steps; ++i) {
    double k1x = v, k1v = acc(x, v);
    double k2x = v + h / 2 * k1v, k2v = acc(x + h / 2 * k1x, v + h / 2 * k1v);
    double k3x = v + h / 2 * k2v, k3v = acc(x + h / 2 * k2x, v + h / 2 * k2v);
    double k4x = v + h * k3v, k4v = acc(x + h * k3x, v + h * k3v);
    x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
    v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
  }
  return x;
}

}  // namespace

TEST(Spring, ValueAtFixedTimesMatchesTheClosedForm) {
  struct Case {
    const char* name;
    double response, damping;
  };
  for (const Case& c : {Case{"bouncy", 0.5, 0.6}, Case{"island", 0.42, 0.82}, Case{"critical", 0.3, 1.0}, Case{"overdamped", 0.4, 1.4}}) {
    SCOPED_TRACE(c.name);
    AnimatedValue v(0);
    v.retarget(100, Animation::springy(c.response, c.damping), 10.0);
    for (double t : {0.05, 0.1, 0.2, 0.35, 0.6}) {
      SCOPED_TRACE(t);
      EXPECT_NEAR(v.value(10.0 + t), 100 + integrate(c.response, c.damping, -100, 0, t), 1e-3);
    }
    EXPECT_FALSE(v.settled(10.05));
    EXPECT_TRUE(v.settled(10.0 + 6 * c.response));
  }
  // One worked value: ω0 = 2π/0.5, ζ = 0.6, a tenth of a second in.
  double w = 4 * M_PI, wd = w * 0.8;
  AnimatedValue v(0);
  v.retarget(1, Animation::springy(0.5, 0.6), 0);
  EXPECT_NEAR(v.value(0.1), 1 - std::exp(-0.6 * w * 0.1) * (std::cos(wd * 0.1) + 0.6 * w / wd * std::sin(wd * 0.1)), 1e-12);
}

TEST(Spring, RetargetingKeepsPositionAndVelocity) {
  AnimatedValue v(0);
  v.retarget(100, Animation::springy(0.5, 0.8), 0);
  double t = 0.12;
  double before = v.value(t), speed = v.velocity(t);
  ASSERT_GT(speed, 100);
  v.retarget(-50, Animation::springy(0.5, 0.8), t);
  EXPECT_NEAR(v.value(t), before, 1e-9);
  EXPECT_NEAR(v.velocity(t), speed, 1e-6);
  // Still moving up for a moment before it turns towards the new target.
  EXPECT_GT(v.value(t + 0.01), before);
  EXPECT_NEAR(v.value(t + 5), -50, 1e-3);
}

TEST(Timing, EasedRepeatingAndDelayed) {
  EXPECT_NEAR(ease(Curve::easeInOut, 0.5), 0.5, 1e-6);
  EXPECT_LT(ease(Curve::easeIn, 0.3), 0.3);
  EXPECT_GT(ease(Curve::easeOut, 0.3), 0.3);
  AnimatedValue bar(5);
  bar.retarget(10, Animation::easeInOut(0.42).repeatForever(true), 0);
  EXPECT_NEAR(bar.value(0.21), 7.5, 1e-6);
  EXPECT_NEAR(bar.value(0.42), 10, 1e-6);
  EXPECT_NEAR(bar.value(0.63), 7.5, 1e-6);  // on its way back
  EXPECT_NEAR(bar.value(0.84), 5, 1e-6);
  EXPECT_FALSE(bar.settled(100));
  AnimatedValue late(0);
  late.retarget(1, Animation::linear(1).delayed(0.5), 0);
  EXPECT_EQ(late.value(0.4), 0);
  EXPECT_NEAR(late.value(1.0), 0.5, 1e-9);
}

TEST(Animator, ValueKeyedAnimationMovesAFrame) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double width = 20;
  TestHost host(
      [&](BuildContext&) {
        return Rectangle(Color::black()).frame(width, 10).tag("bar").animation(Animation::linear(1), width);
      },
      {200, 20});
  EXPECT_NEAR(host.frame("bar").width, 20, 1e-9);
  width = 120;
  host.host().invalidate();
  host.update();
  EXPECT_NEAR(host.frame("bar").width, 20, 1e-9);
  // Running, but nothing new to show until time moves on.
  EXPECT_TRUE(host.host().animating());
  EXPECT_FALSE(host.host().needsFrame());
  queue.advance(Seconds(1.0 / 60));
  EXPECT_TRUE(host.host().needsFrame());
  queue.advance(Seconds(0.5 - 1.0 / 60));
  host.update();
  EXPECT_NEAR(host.frame("bar").width, 70, 1e-6);
  queue.advance(Seconds(0.6));
  host.update();
  host.update();
  EXPECT_NEAR(host.frame("bar").width, 120, 1e-9);
  EXPECT_FALSE(host.host().needsFrame());  // idle: no more frames
}

TEST(Animator, TransactionAnimatesOnlyItsChanges) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double x = 0, y = 0;
  TestHost host([&](BuildContext&) { return Rectangle(Color::black()).frame(10, 10).offset(x, y).tag("dot"); }, {100, 100});
  auto dot = [&] { return static_cast<EffectNode*>(host.find("dot")->wrapped()); };
  host.host().withAnimation(Animation::springy(0.5, 1), [&] { x = 40; });
  host.update();
  queue.advance(Seconds(0.1));
  host.update();
  double mid = dot()->x;
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 40);
  y = 30;  // changed without an animation: jumps
  host.host().invalidate();
  host.update();
  EXPECT_EQ(dot()->y, 30);
}

namespace {

// A clear 100 × 100 backdrop in virtual time with, while `shown`, one layer
// above it: the scene the transition tests play in. Without `container` the
// whole stack goes.
struct OneLayer {
  OneLayer(bool shownAtFirst, std::function<View()> layer, Alignment alignment = {})
      : shown(shownAtFirst),
        host(
            [this, layer = std::move(layer), alignment](BuildContext&) {
              std::vector<View> layers{Rectangle(Color::clear()).frame(100, 100)};
              if (shown) layers.push_back(layer());
              return container ? ZStack(layers, alignment) : EmptyView();
            },
            {100, 100}) {}

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  bool shown;
  bool container = true;
  TestHost host;
};

}  // namespace

TEST(Transition, RemovedChildStaysDrawnUntilItsRemovalSettles) {
  OneLayer s(true, [] { return Rectangle(Color::black()).frame(40, 40).tag("banner").transition(Transition::opacity()).id("banner"); });
  EXPECT_EQ(s.host.render().pixel(50, 50).a, 255);
  s.host.host().withAnimation(Animation::linear(1), [&] { s.shown = false; });
  s.host.update();
  s.queue.advance(Seconds(0.5));
  s.host.update();
  EXPECT_EQ(s.host.count("banner"), 1);
  EXPECT_NEAR(s.host.render().pixel(50, 50).a, 128, 2);
  EXPECT_TRUE(s.host.host().animating());
  s.queue.advance(Seconds(1.0 / 60));
  EXPECT_TRUE(s.host.host().needsFrame());
  s.queue.advance(Seconds(0.6));
  s.host.update();
  s.host.update();
  EXPECT_EQ(s.host.count("banner"), 0);
  EXPECT_EQ(s.host.render().pixel(50, 50).a, 0);
  EXPECT_FALSE(s.host.host().needsFrame());
}

TEST(Transition, LeavingViewsGoWithTheirContainer) {
  OneLayer s(true, [] { return Rectangle(Color::black()).frame(40, 40).tag("banner").id("banner"); });
  s.host.host().withAnimation(Animation::linear(1), [&] { s.shown = false; });
  s.host.update();
  EXPECT_EQ(s.host.count("banner"), 1);  // fading out
  s.container = false;
  s.host.host().invalidate();
  s.host.update();
  s.host.update();
  EXPECT_EQ(s.host.count("banner"), 0);
  EXPECT_FALSE(s.host.host().needsFrame());  // nothing left running
}

// One view in a place, then another of another kind (a row for a z-stack,
// as a switch between two pages makes): the first one's child leaves with
// it instead of taking room in the row, whose children come in as new.
TEST(Transition, AChildLeavesWithItsContainerWhenAnotherKindTakesItsPlace) {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  bool row = false;
  TestHost host(
      [&](BuildContext&) {
        View page = row ? HStack({Rectangle(Color::black()).frame(30, 20).tag("b"), Rectangle(Color::black()).frame(30, 20).tag("c")}, 0)
                        : ZStack({Rectangle(Color::black()).frame(80, 20).tag("a").transition(Transition::opacity()).id("a")});
        return page.frame(100, 20, Alignment::leading());
      },
      {100, 20});
  host.update();
  host.host().withAnimation(Animation::linear(1), [&] { row = true; });
  host.update();
  queue.advance(Seconds(0.5));
  host.update();
  EXPECT_EQ(host.count("a"), 0);
  EXPECT_EQ(host.frame("b").x, 0);
  EXPECT_EQ(host.frame("c").x, 30);
  EXPECT_NEAR(host.render().pixel(45, 10).a, 128, 3) << "the row's pieces fade in";
  EXPECT_EQ(host.render().pixel(70, 10).a, 0);
  // And back: the row's pieces go with the row.
  queue.advance(Seconds(1));
  host.update();
  host.host().withAnimation(Animation::linear(1), [&] { row = false; });
  host.update();
  EXPECT_EQ(host.count("b"), 0);
  EXPECT_EQ(host.count("c"), 0);
}

TEST(Transition, InsertionMovesInFromAnEdge) {
  OneLayer s(
      false,
      [] {
        return Rectangle(Color::black()).frame(100, 20).transition(Transition::move(Edge::top).combined(Transition::opacity())).id("top");
      },
      Alignment::top());
  s.host.host().withAnimation(Animation::linear(1), [&] { s.shown = true; });
  s.host.update();
  EXPECT_EQ(s.host.render().pixel(50, 5).a, 0);  // still above the top edge
  s.queue.advance(Seconds(0.75));
  s.host.update();
  // Three quarters of the way down (its top at -5) and three quarters opaque.
  EXPECT_NEAR(s.host.render().pixel(50, 10).a, 191, 3);
  EXPECT_EQ(s.host.render().pixel(50, 16).a, 0);
  s.queue.advance(Seconds(0.5));
  s.host.update();
  EXPECT_EQ(s.host.render().pixel(50, 17).a, 255);
}

TEST(Transition, OwnTimingsRunWhateverAnimatesTheChange) {
  bool ownTiming = true;
  const Transition own = Transition::asymmetric(Transition::opacity().animation(Animation::linear(1).delayed(0.5)),
                                                Transition::opacity().animation(Animation::easeOut(0.2)));
  OneLayer s(false, [&] {
    return Rectangle(Color::black()).frame(40, 40).tag("banner").transition(ownTiming ? own : Transition::opacity()).id("banner");
  });
  auto alpha = [&] { return s.host.render().pixel(50, 50).a; };
  // In, on a change made without animation: waits its delay, then fades in.
  s.shown = true;
  s.host.host().invalidate();
  s.host.update();
  s.queue.advance(Seconds(0.25));
  s.host.update();
  EXPECT_EQ(alpha(), 0);
  s.queue.advance(Seconds(0.75));  // half-way through its second
  s.host.update();
  EXPECT_NEAR(alpha(), 128, 3);
  s.queue.advance(Seconds(0.6));
  s.host.update();
  EXPECT_EQ(alpha(), 255);
  // Out, on a change animated slowly: leaves on its own 0.2 s.
  s.host.host().withAnimation(Animation::linear(10), [&] { s.shown = false; });
  s.host.update();
  s.queue.advance(Seconds(0.1));
  s.host.update();
  EXPECT_EQ(s.host.count("banner"), 1);
  EXPECT_GT(alpha(), 0);
  EXPECT_LT(alpha(), 128);  // ease-out: more than half gone at half time
  s.queue.advance(Seconds(0.15));
  s.host.update();
  s.host.update();
  EXPECT_EQ(s.host.count("banner"), 0);
  EXPECT_FALSE(s.host.host().needsFrame());
  // Without a timing of its own, an unanimated change shows it at once.
  ownTiming = false;
  s.shown = true;
  s.host.host().invalidate();
  s.host.update();
  EXPECT_EQ(alpha(), 255);
}

TEST(Lifecycle, AppearChangeAndStatePerIdentity) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  int appeared = 0, disappeared = 0;
  std::vector<std::pair<double, double>> changes;
  double value = 1;
  bool shown = true;
  TestHost host(
      [&](BuildContext&) {
        std::vector<View> rows;
        if (shown)
          rows.push_back(Component([&](BuildContext& ctx) {
                           int& taps = ctx.state<int>("taps");
                           return Rectangle(Color::black())
                               .frame(20 + taps, 20)
                               .tag("counter")
                               .onTapGesture([&taps, ctx]() mutable { ++taps, ctx.invalidate(); });
                         })
                             .onAppear([&] { ++appeared; })
                             .onDisappear([&] { ++disappeared; })
                             .id("c"));
        return VStack(rows).onChange(value, [&](double a, double b) { changes.emplace_back(a, b); });
      },
      {100, 100});
  EXPECT_EQ(appeared, 1);
  host.tap("counter");
  host.tap("counter");
  EXPECT_EQ(host.frame("counter").width, 22);
  value = 2;
  host.host().invalidate();
  host.update();
  EXPECT_EQ(changes, (std::vector<std::pair<double, double>>{{1, 2}}));
  EXPECT_EQ(appeared, 1);
  shown = false;
  host.host().invalidate();
  host.update();
  EXPECT_EQ(disappeared, 1);
  shown = true;  // back with fresh state
  host.host().invalidate();
  host.update();
  EXPECT_EQ(appeared, 2);
  EXPECT_EQ(host.frame("counter").width, 20);
}

TEST(Timeline, RebuildsAtItsIntervalOnly) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  int bodies = 0;
  TestHost host([&](BuildContext&) { return TimelineView(1.0 / 30, [&](BuildContext&, WallTime) { ++bodies; return Rectangle(Color::black()); }); },
                {10, 10});
  EXPECT_EQ(bodies, 1);
  host.update();
  EXPECT_EQ(bodies, 1);  // not due yet
  EXPECT_NEAR(*host.host().nextFrameTime(), 1.0 / 30, 1e-9);
  queue.advance(Seconds(1.0 / 30));
  host.update();
  EXPECT_EQ(bodies, 2);
}

TEST(Timeline, WakesOnlyAtTheTickOfItsNextChange) {
  // A count that steps every 1.1 s, on a timeline ticking every 0.25 s: the
  // view wakes at the first tick after each step, and shows the new count.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const WallTime origin = queue.wallNow();
  auto steps = [origin](WallTime t) { return int(std::floor(std::chrono::duration<double>(t - origin).count() / 1.1 + 1e-9)); };
  int bodies = 0, shown = -1;
  TestHost host(
      [&](BuildContext&) {
        return TimelineView(
            0.25,
            [&](WallTime tick) -> std::optional<WallTime> {
              return origin + std::chrono::duration_cast<WallTime::duration>(Seconds(1.1 * (steps(tick) + 1)));
            },
            [&](BuildContext&, WallTime t) {
              ++bodies;
              shown = steps(t);
              return Rectangle(Color::black());
            });
      },
      {10, 10});
  EXPECT_EQ(bodies, 1);
  EXPECT_EQ(shown, 0);
  ASSERT_TRUE(host.host().nextFrameTime().has_value());
  EXPECT_NEAR(*host.host().nextFrameTime(), 1.25, 1e-9);
  // Three seconds of display frames: builds at 1.25 (step 1) and 2.25
  // (step 2), none between.
  std::vector<double> wakes;
  for (int i = 1; i <= 180; ++i) {
    queue.advanceTo(Seconds(i / 60.0));
    if (!host.host().needsFrame()) continue;
    host.update();
    wakes.push_back(queue.now().count());
  }
  ASSERT_EQ(wakes.size(), 2u);
  EXPECT_NEAR(wakes[0], 1.25, 1e-6);
  EXPECT_NEAR(wakes[1], 2.25, 1e-6);
  EXPECT_EQ(bodies, 3);
  EXPECT_EQ(shown, 2);
}

TEST(Timeline, WithoutANextChangeItSleeps) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  int bodies = 0;
  TestHost host(
      [&](BuildContext&) {
        return TimelineView(
            0.25, [](WallTime) -> std::optional<WallTime> { return std::nullopt; },
            [&](BuildContext&, WallTime) {
              ++bodies;
              return Rectangle(Color::black());
            });
      },
      {10, 10});
  EXPECT_EQ(bodies, 1);
  EXPECT_FALSE(host.host().nextFrameTime().has_value());
  queue.advanceTo(Seconds(10));
  EXPECT_FALSE(host.host().needsFrame());
  // What it reads changed: built again at once.
  host.host().invalidate();
  host.update();
  EXPECT_EQ(bodies, 2);
}

TEST(ChangeKeys, TextKeysFireOnlyWhenTheTextChanges) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::string name = "Léa";
  int changes = 0;
  TestHost host([&](BuildContext&) { return Rectangle(Color::black()).frame(10, 10).onChange(name, [&] { ++changes; }); },
                {20, 20});
  struct Step {
    const char* name;
    std::string text;
    int changes;
  };
  const Step steps[] = {
      {"same text rebuilt", "Léa", 0},
      {"new text", "Noé", 1},
      {"same again", "Noé", 1},
      {"empty", "", 2},
      {"long text", std::string(4096, 'a'), 3},
      {"one letter more", std::string(4096, 'a') + "b", 4},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    name = step.text;
    host.host().invalidate();
    host.update();
    EXPECT_EQ(changes, step.changes);
  }
}

TEST(ChangeKeys, NumbersCompareAsNumbersAndTextsByValue) {
  EXPECT_EQ(ChangeKey(0.0), ChangeKey(-0.0));
  EXPECT_EQ(ChangeKey(3), ChangeKey(3.0));
  EXPECT_FALSE(ChangeKey(std::nan("")) == ChangeKey(std::nan("")));  // NaN always counts as a change
  EXPECT_EQ(ChangeKey(std::string("a")), ChangeKey("a"));
  EXPECT_FALSE(ChangeKey(std::string("a")) == ChangeKey(std::string("b")));
  EXPECT_TRUE(std::isnan(ChangeKey("a").number()));
  EXPECT_EQ(ChangeKey(2.5).number(), 2.5);
}

TEST(ChangeKeys, TextKeyedAnimationAnimatesOnANewText) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::string id = "a";
  double width = 20;
  TestHost host(
      [&](BuildContext&) { return Rectangle(Color::black()).frame(width, 10).tag("bar").animation(Animation::linear(1), id); },
      {200, 20});
  width = 120;  // same key: jumps
  host.host().invalidate();
  host.update();
  EXPECT_NEAR(host.frame("bar").width, 120, 1e-9);
  width = 20;
  id = "b";  // new key: animates
  host.host().invalidate();
  host.update();
  EXPECT_NEAR(host.frame("bar").width, 120, 1e-9);
  queue.advance(Seconds(0.5));
  host.update();
  EXPECT_NEAR(host.frame("bar").width, 70, 1e-6);
}

TEST(Timeline, BodyGetsTheQueueWallTime) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const WallTime start = kReferenceDate + std::chrono::hours(24 * 9000);
  queue.setWallNow(start);
  std::vector<WallTime> seen;
  TestHost host(
      [&](BuildContext&) {
        return TimelineView(1, [&](BuildContext&, WallTime t) {
          seen.push_back(t);
          return Rectangle(Color::black());
        });
      },
      {10, 10});
  queue.advance(Seconds(1));
  host.update();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], start);
  EXPECT_EQ(seen[1] - seen[0], std::chrono::seconds(1));
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(seen[0]), 9000.0 * 24 * 3600);
}

TEST(Painter, ZeroScaleInOneSubtreeLeavesTheRestOfTheFrame) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TestHost host(
      [&](BuildContext&) {
        return HStack({Rectangle(Color::rgb(1, 0, 0)).frame(20, 20).scaleEffect(0), Rectangle(Color::rgb(0, 0, 1)).frame(20, 20)}, 0);
      },
      {40, 20});
  const Bitmap& b = host.render();
  EXPECT_EQ(b.pixel(10, 10).a, 0);
  EXPECT_EQ(b.pixel(30, 10), (Rgba8{0, 0, 255, 255}));
}

TEST(Animator, ASpringStopsOnceWithinHalfADevicePixel) {
  // A frame's width under a spring, frames asked for at 60 a second: the
  // spring asks for its last frame at the first tick where it can no longer
  // stray half a device pixel from where it rests.
  const Spring spring{0.4, 0.8};
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    double width = 20;
    OffscreenHost host(
        [&](BuildContext&) {
          return Rectangle(Color::black()).frame(width, 10).tag("bar").animation(Animation::springy(spring.response, spring.dampingFraction), width);
        },
        {400, 20}, scale);
    host.render();
    width = 320;
    host.host().invalidate();
    host.host().update();
    const double start = host.host().now();
    double last = start;
    int frames = 0;
    for (int i = 0; i < 5 * 60; ++i) {
      queue.advance(Seconds(1.0 / 60));
      if (!host.host().needsFrame()) continue;
      host.host().update();
      ++frames;
      last = host.host().now();
    }
    EXPECT_FALSE(host.host().animating());
    const double tolerance = 0.5 / scale;
    EXPECT_LT(spring.bound(20 - 320, 0, last - start), tolerance);
    EXPECT_GE(spring.bound(20 - 320, 0, last - start - 1.0 / 60), tolerance);
    // From then on the true spring stays within it.
    for (double t = last - start; t < 5; t += 0.01) EXPECT_LT(std::abs(spring.displacement(20 - 320, 0, t)), tolerance) << t;
    EXPECT_LT(frames, 3 * 60);
  }
}

TEST(Transition, ALeavingScrollViewKeepsItsPosition) {
  OneLayer s(true, [] {
    return ScrollView(VStack({Rectangle(Color::black()).frame(40, 80), Rectangle(Color::white()).frame(40, 80)}, 0))
        .frame(40, 60)
        .tag("list")
        .transition(Transition::opacity())
        .id("list");
  });
  s.host.update();
  s.host.scroll({50, 50}, 70);
  s.host.render();
  // Scrolled down to the white half: what leaves is drawn where it was.
  EXPECT_GT(s.host.render().pixel(50, 45).r, 200);
  s.host.host().withAnimation(Animation::linear(1), [&] { s.shown = false; });
  // The leaving list's state is dropped with its identity; its frames go on.
  for (int i = 0; i < 10; ++i) {
    s.queue.advance(Seconds(0.05));
    s.host.update();
    s.host.render();
  }
  ASSERT_EQ(s.host.count("list"), 1);
  const auto px = s.host.render().pixel(50, 45);
  EXPECT_GT(px.r, 60);
  EXPECT_EQ(px.r, px.g);
}

TEST(Animator, TheNextVisibleFrameIsTheOneWhereTheAnimationHasMovedHalfADevicePixel) {
  // A bar growing 12 points a second moves half a device pixel in 1/24 s
  // at scale 1 (the third 60 Hz frame) and in 1/48 s at scale 2 (the
  // second): the host names that frame, and a display clock driven by the
  // names it gives draws exactly the frames a clock ticking all along
  // would have drawn.
  struct Case {
    const char* name;
    double scale;
    int firstStep;  // in display frames
  };
  const Case cases[] = {{"scale 1", 1, 3}, {"scale 2", 2, 2}};
  constexpr double kFrame = 1.0 / 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    double width = 20;
    TestHost host([&](BuildContext&) { return Rectangle(Color::black()).frame(width, 10).tag("bar").animation(Animation::linear(1), width); },
                  {200, 20}, c.scale);
    host.update();
    width = 32;
    host.host().invalidate();
    // A pending rebuild is wanted at once.
    ASSERT_TRUE(host.host().nextVisibleFrame(kFrame, 0.25).has_value());
    EXPECT_NEAR(*host.host().nextVisibleFrame(kFrame, 0.25), queue.now().count(), 1e-12);
    host.update();
    auto next = host.host().nextVisibleFrame(kFrame, 0.25);
    ASSERT_TRUE(next.has_value());
    EXPECT_NEAR(*next - queue.now().count(), c.firstStep * kFrame, 1e-9);
    // Every display frame for 1.2 s: a frame is wanted exactly at the named
    // frames, and each names the next.
    int drawn = 0;
    for (int i = 1; i <= 72; ++i) {
      queue.advanceTo(Seconds(i * kFrame));
      const bool named = next && std::fabs(*next - queue.now().count()) < 1e-9;
      ASSERT_EQ(host.host().needsFrame(), named) << "frame " << i;
      if (!named) continue;
      host.update();
      ++drawn;
      next = host.host().nextVisibleFrame(kFrame, 0.25);
    }
    EXPECT_NEAR(host.frame("bar").width, 32, 1e-9);
    // Settled: nothing more is named, and no frame wanted.
    EXPECT_FALSE(next.has_value());
    EXPECT_FALSE(host.host().animating());
    // One frame for each step over the second (and one where it settles),
    // not one for each of the 60 display frames.
    EXPECT_NEAR(drawn, 60.0 / c.firstStep, 1.5);
  }
}

TEST(Animator, ASizeCentredInABoxThatKeepsItsCentreShowsOnceEachEdgeHasMovedHalfADevicePixel) {
  // A bar growing 12 points a second. Where its box holds its centre, each
  // edge moves 6 points a second and reaches half a device pixel in 1/12 s
  // at scale 1 (the fifth 60 Hz frame) and 1/24 s at scale 2 (the third);
  // anywhere else an edge may move the whole growth, and the step comes
  // twice as soon. No edge ever moves half a device pixel before the frame
  // named, and where the layout tells, the frame named is the first at
  // which one has.
  enum class Grows { tall, wide };
  struct Case {
    const char* name;
    Grows grows;
    std::function<View(View)> around;  // places the bar
    int stepAtScale1, stepAtScale2;    // in display frames
    bool told = true;                  // false: the bar's box follows it, placed where the layout cannot tell
  };
  const Case cases[] = {
      {"centred across a row of set height", Grows::tall,
       [](View bar) { return HStack({std::move(bar), Rectangle(Color::white()).frame(4, 4)}, 2).frame(std::nullopt, 40); }, 5, 3},
      {"centred in a box of set size", Grows::tall, [](View bar) { return std::move(bar).frame(40, 40); }, 5, 3},
      {"centred in a stack in a box of set size", Grows::tall,
       [](View bar) { return ZStack({Rectangle(Color::white()).frame(30, 30), std::move(bar)}).frame(40, 40); }, 5, 3},
      {"centred across a column of set width", Grows::wide,
       [](View bar) { return VStack({std::move(bar), Rectangle(Color::white()).frame(4, 4)}, 2).frame(40, std::nullopt); }, 5, 3},
      {"along a row at the leading edge of its box", Grows::wide,
       [](View bar) { return HStack({std::move(bar), Rectangle(Color::white()).frame(4, 4)}, 2).frame(60, 40, Alignment::leading()); },
       3, 2},
      {"at the top of a row at the top of its box", Grows::tall,
       [](View bar) {
         return HStack({std::move(bar), Rectangle(Color::white()).frame(4, 4)}, 2, VAlign::top).frame(std::nullopt, 40, Alignment::top());
       },
       3, 2},
      // Along a row, or across one not centred, the layout does not look
      // further: the steps come as for an edge moving the whole growth.
      {"along a row centred in its box", Grows::wide,
       [](View bar) { return HStack({std::move(bar), Rectangle(Color::white()).frame(4, 4)}, 2).frame(60, 40); }, 3, 2, false},
      {"at the top of a row centred in its box", Grows::tall,
       [](View bar) { return HStack({std::move(bar), Rectangle(Color::white()).frame(4, 4)}, 2, VAlign::top).frame(std::nullopt, 40); }, 3,
       2, false},
      {"in a row whose box follows it", Grows::tall,
       [](View bar) { return HStack({std::move(bar), Rectangle(Color::white()).frame(4, 4)}, 2).frame(60, std::nullopt); }, 3, 2,
       false},
      {"at the top of a box of set size", Grows::tall, [](View bar) { return std::move(bar).frame(40, 40, Alignment::top()); }, 3, 2},
      {"scaled", Grows::tall, [](View bar) { return std::move(bar).scaleEffect(2).frame(40, 40); }, 3, 2},
  };
  constexpr double kFrame = 1.0 / 60;
  for (const Case& c : cases) {
    for (double scale : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(c.name) + (scale == 1 ? " at scale 1" : " at scale 2"));
      ManualQueue queue;
      ScopedMainQueue scoped(queue);
      double length = 10;
      TestHost host(
          [&](BuildContext&) {
            View bar = c.grows == Grows::tall ? Rectangle(Color::black()).frame(6, length) : Rectangle(Color::black()).frame(length, 6);
            return c.around(std::move(bar).tag("bar").animation(Animation::linear(1), length));
          },
          {200, 100}, scale);
      host.update();
      const Rect before = host.frame("bar");
      length = 22;
      host.host().invalidate();
      host.update();
      auto next = host.host().nextVisibleFrame(kFrame, 0.25);
      ASSERT_TRUE(next.has_value());
      const double step = (*next - queue.now().count()) / kFrame;
      EXPECT_NEAR(step, scale == 1 ? c.stepAtScale1 : c.stepAtScale2, 1e-6);
      queue.advanceTo(Seconds(*next));
      ASSERT_TRUE(host.host().needsFrame());
      host.update();
      const Rect after = host.frame("bar");
      // In device pixels, as drawn: a scale effect draws the bar twice as
      // large as its frame.
      const double drawn = scale * (c.name == std::string("scaled") ? 2 : 1);
      const double moved = drawn * std::max({std::fabs(after.x - before.x), std::fabs(after.maxX() - before.maxX()),
                                              std::fabs(after.y - before.y), std::fabs(after.maxY() - before.maxY())});
      // The growth is steady: one display frame earlier an edge had moved
      // (step - 1) / step as far.
      EXPECT_LT(moved * (step - 1) / step, 0.5);
      if (c.told) {
        EXPECT_GE(moved, 0.5 - 1e-9);
      }
    }
  }
}

TEST(Animator, AnAnimationWaitingOnItsDelayIsLookedAtAgainAtTheHorizon) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double width = 20;
  TestHost host(
      [&](BuildContext&) { return Rectangle(Color::black()).frame(width, 10).animation(Animation::linear(0.5).delayed(1), width); },
      {200, 20});
  host.update();
  width = 60;
  host.host().invalidate();
  host.update();
  ASSERT_TRUE(host.host().animating());
  auto next = host.host().nextVisibleFrame(1.0 / 60, 0.25);
  ASSERT_TRUE(next.has_value());
  EXPECT_NEAR(*next - queue.now().count(), 0.25, 1e-9);  // nothing moves before
  // Past the delay, the steps come again frame by frame.
  queue.advanceTo(Seconds(1.0));
  next = host.host().nextVisibleFrame(1.0 / 60, 0.25);
  ASSERT_TRUE(next.has_value());
  EXPECT_NEAR(*next - queue.now().count(), 1.0 / 60, 1e-9);
}

#include "base/ManualQueue.h"
#include "island/kit/Waveform.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim;
using namespace brim::ui;

namespace {

std::vector<Rect> barFrames(TestHost& host) {
  std::vector<Rect> out;
  std::function<void(Node&)> walk = [&](Node& n) {
    if (dynamic_cast<ShapeNode*>(&n)) out.push_back(n.frame());
    n.forEachChild(walk);
  };
  if (Node* wave = host.find("wave")) walk(*wave);
  return out;
}

// Ease-in-out back and forth between two heights, one way per duration.
double swing(double from, double to, double duration, double t) {
  double cycles = t / duration, whole = std::floor(cycles), f = cycles - whole;
  if (std::fmod(whole, 2.0) == 1) f = 1 - f;
  return from + (to - from) * ease(Curve::easeInOut, f);
}

}  // namespace

TEST(Waveform, ActiveBarsSwingBetweenTheirHeights) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TestHost host([](BuildContext&) { return Waveform{Color::white(), true}.body().tag("wave"); }, {40, 20});
  host.update();  // shown: the appear handler turned the bars on at t = 0
  for (double t : {0.0, 0.21, 0.42, 0.49, 0.63, 0.9, 2.5}) {
    SCOPED_TRACE(t);
    queue.advanceTo(Seconds(t));
    host.update();
    auto frames = barFrames(host);
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(frames[i].height, swing(Waveform::kHeightsOff[i], Waveform::kHeightsOn[i], Waveform::duration(i), t), 1e-6) << i;
  }
  // The worked values: bar 0 reaches its other height in 0.42 s, bar 3 in 0.63 s.
  queue.advanceTo(Seconds(10 * 0.42 + 0.42));  // an odd number of swings
  host.update();
  EXPECT_NEAR(barFrames(host)[0].height, 10, 1e-6);
  EXPECT_TRUE(host.host().animating());  // bouncing for as long as it is shown
  // Turning round, the bars move slowly: a new frame within a few ticks.
  bool wanted = false;
  for (int k = 0; k < 3 && !wanted; ++k) {
    queue.advance(Seconds(1.0 / 30));
    wanted = host.host().needsFrame();
  }
  EXPECT_TRUE(wanted);
}

TEST(Waveform, BarsAskForAFrameOnlyOnceAnEdgeHasMovedHalfADevicePixel) {
  // The bars grow about the middle line: an edge moves half as far as the
  // height. On a 30 Hz display clock, a frame is wanted exactly when some
  // bar's edges have moved half a device pixel since the last frame drawn;
  // in between, what shows is never that far from where the bars are. At
  // scale 1 that is about 14 frames a second, not 30.
  struct Case {
    double scale;
    double fewest, most;  // frames a second
  };
  for (const Case& c : {Case{1, 12, 16}, Case{2, 25, 30}}) {
    SCOPED_TRACE(c.scale);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    TestHost host([](BuildContext&) { return Waveform{Color::white(), true}.body().tag("wave"); }, {40, 20}, c.scale);
    host.update();  // shown: the swing starts at t = 0
    auto shown = barFrames(host);
    ASSERT_EQ(shown.size(), 4u);
    constexpr double kTick = 1.0 / 30;
    constexpr int kTicks = 6 * 30;
    int drawn = 0;
    for (int k = 1; k <= kTicks; ++k) {
      const double t = k * kTick;
      queue.advanceTo(Seconds(t));
      // How far, in device pixels, an edge of each bar is from where it
      // was last drawn.
      double drift = 0;
      for (int i = 0; i < 4; ++i) {
        const double h = swing(Waveform::kHeightsOff[i], Waveform::kHeightsOn[i], Waveform::duration(i), t);
        drift = std::max(drift, c.scale * std::fabs(h - shown[i].height) / 2);
      }
      SCOPED_TRACE(t);
      ASSERT_EQ(host.host().needsFrame(), drift >= 0.5 - 1e-9) << drift;
      if (!host.host().needsFrame()) continue;
      host.update();
      shown = barFrames(host);
      ++drawn;
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(shown[i].midY(), host.frame("wave").midY(), 1e-9);
    }
    const double perSecond = drawn / (kTicks * kTick);
    EXPECT_GE(perSecond, c.fewest);
    EXPECT_LE(perSecond, c.most);
  }
}

TEST(Waveform, StartsFromTheFirstRowRightAfterItIsShown) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TestHost host([](BuildContext&) { return Waveform{Color::white(), true}.body().tag("wave"); }, {40, 20});
  auto frames = barFrames(host);
  ASSERT_EQ(frames.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frames[i].height, Waveform::kHeightsOff[i]);
  host.update();  // the next frame starts the swing
  queue.advance(Seconds(0.63));
  host.update();
  EXPECT_NEAR(barFrames(host)[3].height, 13, 1e-6);
}

TEST(Waveform, InactiveBarsLieFlat) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TestHost host([](BuildContext&) { return Waveform{Color::white(), false}.body().tag("wave"); }, {40, 20});
  host.update();
  Rect wave = host.frame("wave");
  EXPECT_NEAR(wave.width, 17.5, 1e-9);
  EXPECT_NEAR(wave.height, 16, 1e-9);
  auto frames = barFrames(host);
  ASSERT_EQ(frames.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(frames[i].height, 4, 1e-9);
    EXPECT_NEAR(frames[i].width, 2.5, 1e-9);
    EXPECT_NEAR(frames[i].x - frames[0].x, 5.0 * i, 1e-9);
    EXPECT_NEAR(frames[i].midY(), wave.midY(), 1e-9);  // centred on the middle line
  }
  EXPECT_FALSE(host.host().needsFrame());  // nothing moves: no frames
  const Bitmap& b = host.render();
  EXPECT_EQ(b.at({frames[1].midX(), wave.midY()}).a, 255);
  EXPECT_EQ(b.at({frames[0].maxX() + 1.25, wave.midY()}).a, 0);
}

TEST(Waveform, ShownAgainStartsOverFromTheFirstRow) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  bool shown = true;
  TestHost host(
      [&](BuildContext&) {
        std::vector<View> items;
        if (shown) items.push_back(Waveform{Color::white(), true}.body().tag("wave").id("wave"));
        return VStack(items);
      },
      {40, 20});
  host.update();
  queue.advance(Seconds(0.3));
  host.update();
  EXPECT_NE(barFrames(host)[0].height, Waveform::kHeightsOff[0]);
  shown = false;
  host.host().invalidate();
  host.update();
  EXPECT_EQ(host.find("wave"), nullptr);
  shown = true;
  host.host().invalidate();
  host.update();
  auto frames = barFrames(host);
  ASSERT_EQ(frames.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frames[i].height, Waveform::kHeightsOff[i]);
  EXPECT_TRUE(host.host().needsFrame());  // and it bounces again from its appear event
}

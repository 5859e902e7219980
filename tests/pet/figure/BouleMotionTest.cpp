// The shown figure in a test host on virtual time: hops, the wave, springs
// settling, the blinks and their end when the figure leaves.
#include "FigureProbe.h"
#include "base/ManualQueue.h"
#include "base/Task.h"
#include "pet/figure/BouleMotion.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace brim;
using namespace brim::ui;
using Mood = Boule::Mood;
using Arms = Boule::Arms;

namespace {

constexpr double kStep = 0.005;

class BouleMotionTest : public ::testing::Test {
 protected:
  void show() {
    host = std::make_unique<TestHost>([this](BuildContext&) { return shown ? figure.body() : EmptyView(); }, Size{200, 200}, 1);
  }
  // The caller rebuilds the figure with new parameters.
  void rebuild() {
    host->host().invalidate();
    host->update();
  }
  // Virtual time passes; the host draws the frames it asks for.
  void run(double seconds) {
    double end = queue.now().count() + seconds;
    while (queue.now().count() + 1e-9 < end) {
      queue.advance(Seconds(std::min(kStep, end - queue.now().count())));
      if (host->host().needsFrame()) host->update();
    }
  }
  std::shared_ptr<BouleMotion> motion() {
    Node* n = host->find("boule");
    if (!n) return nullptr;
    auto* slot = std::any_cast<std::shared_ptr<BouleMotion>>(&host->host().stateSlot(n->path(), "boule"));
    return slot ? *slot : nullptr;
  }
  Boule::Live live() { return motion()->live(queue.now().count()); }
  double now() const { return queue.now().count(); }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  Boule figure{.random = [] { return 0.5; }};
  bool shown = true;
  std::unique_ptr<TestHost> host;
};

// The times at which the blink flag rose and fell, sampled every step.
struct BlinkLog {
  std::vector<double> closed, opened;
};

}  // namespace

TEST_F(BouleMotionTest, AtRestTheFigureAsksForNoFrameBeforeItsBlink) {
  show();  // the pauses are 3.95 s
  ASSERT_NE(motion(), nullptr);
  const double shownAt = now();
  EXPECT_FALSE(host->host().needsFrame());
  ASSERT_TRUE(host->host().nextFrameTime().has_value());
  EXPECT_NEAR(*host->host().nextFrameTime(), shownAt + 3.95, 1e-3);
  // A lean springs over some frames, then the figure rests again.
  figure.tilt = -6;
  rebuild();
  EXPECT_TRUE(host->host().needsFrame());
  int frames = 0;
  for (int i = 0; i < 600 && host->host().needsFrame(); ++i) {
    queue.advance(Seconds(1.0 / 60));
    host->update();
    ++frames;
  }
  EXPECT_GT(frames, 10);
  EXPECT_FALSE(host->host().needsFrame());
  EXPECT_DOUBLE_EQ(live().tilt, -6);
  EXPECT_NEAR(*host->host().nextFrameTime(), shownAt + 3.95, 1e-3);
}

TEST_F(BouleMotionTest, OneHopPerChangeOfHop) {
  figure.hop = 3;
  show();
  auto countHops = [&](double seconds) {
    int hops = 0;
    bool up = false;
    double lowest = 0;
    double end = now() + seconds;
    while (now() < end) {
      run(kStep);
      double v = live().hop;
      lowest = std::min(lowest, v);
      if (v != 0 && !up) ++hops;
      up = v != 0;
    }
    return std::pair(hops, lowest);
  };
  // Shown with hop 3: nothing.
  EXPECT_EQ(countHops(1).first, 0);
  figure.hop = 4;
  rebuild();
  auto [hops, lowest] = countHops(1);
  EXPECT_EQ(hops, 1);
  EXPECT_LT(lowest, -0.2 * figure.size);
  EXPECT_FALSE(host->host().needsFrame());
  // Rebuilt with the same value: no hop.
  rebuild();
  EXPECT_EQ(countHops(1).first, 0);
  figure.hop = -7;
  rebuild();
  EXPECT_EQ(countHops(1).first, 1);
}

TEST_F(BouleMotionTest, WaveSwingsSevenStrokesAndRestsRaised) {
  figure.mood = Mood::love;  // no blink in the way
  figure.arms = Arms::wave;
  show();
  struct Sample {
    double t, right;
  };
  const Sample samples[] = {{0, 125}, {0.28, 165}, {0.56, 125}, {0.84, 165}, {1.68, 125}, {1.96, 165}, {2.5, 165}, {4, 165}};
  double start = now();
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.t);
    run(start + s.t - now());
    EXPECT_NEAR(live().rightArm, s.right, 0.5);
    EXPECT_NEAR(live().leftArm, 18, 1e-9);
  }
  EXPECT_FALSE(host->host().needsFrame());
}

TEST_F(BouleMotionTest, SwitchingToUpMidWaveRaisesBothArms) {
  figure.mood = Mood::love;
  figure.arms = Arms::wave;
  show();
  run(1.0);
  figure.arms = Arms::up;
  rebuild();
  run(3);
  EXPECT_NEAR(live().leftArm, 150, 0.2);
  EXPECT_NEAR(live().rightArm, 150, 0.2);
  EXPECT_FALSE(host->host().needsFrame());
  // Back to waving: the strokes start again from the low end.
  figure.arms = Arms::wave;
  rebuild();
  run(0.28);
  run(3);
  EXPECT_NEAR(live().rightArm, 165, 0.5);
}

TEST_F(BouleMotionTest, ACalmFigureBlinksEveryFewSecondsWithItsSource) {
  auto engine = std::make_shared<std::mt19937>(20261214);
  figure.random = [engine] { return std::uniform_real_distribution<double>(0, 1)(*engine); };
  show();
  auto m = motion();
  BlinkLog log;
  bool was = false;
  double start = now();
  bool probed = false;
  while (now() - start < 60) {
    run(kStep);
    bool b = m->blinking();
    if (b && !was) log.closed.push_back(now());
    if (!b && was) log.opened.push_back(now());
    // Shut: the drawn eye is a slit.
    if (b && !probed && now() - log.closed.back() > 0.08) {
      Boule::Live l = m->live(now());
      EXPECT_NEAR(l.eyeScale, 0.1, 1e-9);
      probed = true;
    }
    was = b;
  }
  ASSERT_GE(log.closed.size(), 60 / 5.6);
  EXPECT_LE(log.closed.size(), 60 / 2.4 + 1);
  EXPECT_TRUE(probed);
  // The first pause runs from when the loop started.
  EXPECT_GE(log.closed[0] - start, 2.4 - kStep);
  EXPECT_LE(log.closed[0] - start, 5.5 + kStep);
  for (std::size_t i = 0; i < log.opened.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(log.opened[i] - log.closed[i], 0.11, kStep + 1e-9);
    if (i + 1 < log.closed.size()) {
      EXPECT_GE(log.closed[i + 1] - log.opened[i], 2.4 - kStep);
      EXPECT_LE(log.closed[i + 1] - log.opened[i], 5.5 + kStep);
    }
  }
  // Nothing moves between blinks.
  run(0.3);
  if (!m->blinking()) {
    EXPECT_FALSE(host->host().needsFrame());
  }
}

// A blink moves the eyes alone: its frames repaint the figure without
// building what holds it, or anything at all.
TEST_F(BouleMotionTest, ABlinkBuildsNothing) {
  show();  // the pauses are 3.95 s: one blink in the first 4.5 s
  const double shownAt = now();
  auto m = motion();
  const int built = host->host().builds();
  int frames = 0, blinks = 0;
  bool was = false;
  for (int k = 0; k < 270; ++k) {
    queue.advance(Seconds(1.0 / 60));
    if (m->blinking() && !was) ++blinks;
    was = m->blinking();
    if (!host->host().needsFrame()) continue;
    host->render();
    ++frames;
  }
  ASSERT_EQ(blinks, 1);
  EXPECT_GE(frames, 8) << "the eyes did not move";
  EXPECT_EQ(host->host().builds(), built);
  // At rest again, as drawn whole, until the next blink.
  ASSERT_TRUE(host->host().nextFrameTime().has_value());
  EXPECT_NEAR(*host->host().nextFrameTime(), shownAt + 3.95 + 0.11 + 3.95, 1e-3);
  Bitmap direct = renderOffscreen({200, 200}, 1, [&](Painter& p) { figure.draw(p, {100, 100}, figure.still()); });
  EXPECT_TRUE(probe::identical(host->render(), direct));
}

TEST_F(BouleMotionTest, ThePauseComesFromTheSourceAndStaysInItsRange) {
  struct Case {
    const char* name;
    double draw, pause;
  };
  const Case cases[] = {
      {"lowest", 0, 2.4}, {"highest", 1, 5.5}, {"middle", 0.5, 3.95}, {"below", -3, 2.4}, {"above", 7, 5.5}, {"not a number", NAN, 3.95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double draw = c.draw;
    figure.random = [draw] { return draw; };
    show();
    auto m = motion();
    double start = now();
    while (!m->blinking() && now() - start < 10) run(kStep);
    EXPECT_NEAR(now() - start, c.pause, kStep + 1e-9);
    host.reset();
    queue.runPending();
  }
}

TEST_F(BouleMotionTest, FourMoodsNeverBlinkAndCalmBlinksAtTheNextWake) {
  // Every pause 2.4 s: wakes at 2.4, 4.8, 7.2 …
  figure.random = [] { return 0.0; };
  for (Mood mood : {Mood::sleepy, Mood::happy, Mood::love, Mood::dizzy}) {
    SCOPED_TRACE(int(mood));
    figure.mood = mood;
    show();
    auto m = motion();
    double start = now();
    bool blinked = false;
    while (now() - start < 60) {
      run(kStep);
      blinked = blinked || m->blinking();
    }
    EXPECT_FALSE(blinked);
    EXPECT_EQ(live().eyeScale, 1);
    // Calm from 61 s on: the loop woke at 60.0 and sleeps until 62.4.
    run(1);
    figure.mood = Mood::calm;
    rebuild();
    double switched = now();
    while (!m->blinking() && now() - switched < 10) run(kStep);
    EXPECT_NEAR(now() - start, 62.4, kStep + 1e-9);
    host.reset();
    queue.runPending();
  }
}

TEST_F(BouleMotionTest, RemovingTheFigureEndsItsBlinks) {
  const std::size_t before = TaskStateBase::liveTaskCount();
  show();
  run(0.1);
  std::weak_ptr<BouleMotion> weak = motion();
  ASSERT_FALSE(weak.expired());
  // The blinks are planned: no task and nothing queued waits for them.
  EXPECT_EQ(TaskStateBase::liveTaskCount(), before);
  EXPECT_EQ(queue.pendingCount(), 0u);
  ASSERT_TRUE(host->host().nextFrameTime().has_value());
  shown = false;
  rebuild();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(host->host().nextFrameTime().has_value());
  run(20);
  EXPECT_FALSE(host->host().needsFrame());
  // Shown again: a new figure that blinks again after its first pause.
  shown = true;
  rebuild();
  auto m = motion();
  const double start = now();
  while (!m->blinking() && now() - start < 10) run(kStep);
  EXPECT_NEAR(now() - start, 3.95, kStep + 1e-9);
  host.reset();
  EXPECT_EQ(queue.pendingCount(), 0u);
  EXPECT_EQ(TaskStateBase::liveTaskCount(), before);
}

TEST_F(BouleMotionTest, MoodCrossFadesAndLookSprings) {
  show();
  figure.mood = Mood::sad;
  figure.look = {1, 0};
  rebuild();
  run(0.125);
  Boule::Live half = live();
  EXPECT_EQ(half.fadingMood, Mood::calm);
  EXPECT_GT(half.moodMix, 0.3);
  EXPECT_LT(half.moodMix, 0.7);
  EXPECT_GT(half.look.width, 0.2);
  EXPECT_LT(half.look.width, 1.0);
  run(2);
  EXPECT_EQ(live().moodMix, 1);
  EXPECT_EQ(live().look.width, 1);
  EXPECT_FALSE(host->host().needsFrame());
}

TEST_F(BouleMotionTest, TheShownFrameDrawsTheLiveValues) {
  figure.arms = Arms::up;
  show();
  const Bitmap& fromHost = host->render();
  Bitmap direct = renderOffscreen({200, 200}, 1, [&](Painter& p) { figure.draw(p, {100, 100}, figure.still()); });
  EXPECT_TRUE(probe::identical(fromHost, direct));
  EXPECT_NEAR(host->frame("boule").width, 144, 1e-9);
  EXPECT_NEAR(host->frame("boule").height, 111.78, 1e-9);
}

// What the island costs frame by frame, in virtual time: while only the
// equalizer moves, only the wings are redrawn; while only the home's mascot
// moves, only the mascot is; a settled island asks for no frame at all.
#include "IslandFixture.h"

#include "ui/Node.h"
#include "ui/Painter.h"
#include "support/BitmapDiff.h"

#include <cstdlib>

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

using IslandFrames = IslandFixture;

MusicInfo nightTrack() { return MusicInfo{true, "Nuit étoilée", "Les Rêveurs", "Spotify", std::nullopt, 61, 240}; }

bool within(Rect inner, Rect outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.maxX() <= outer.maxX() && inner.maxY() <= outer.maxY();
}

// Frames as the display's clock would ask for them (60 a second): a frame
// is built only when the host says it shows something new.
struct Clock {
  IslandFrames& f;
  TestHost& h;
  int ticks = 0, frames = 0;
  template <class Each>
  void run(double seconds, Each each) {
    for (int i = 0; i < int(seconds * 60); ++i) {
      f.advance(1.0 / 60);
      ++ticks;
      if (!h.host().needsFrame()) continue;
      ++frames;
      h.update();
      each();
    }
  }
};

TEST_F(IslandFrames, MovingBarsDamageOnlyTheWings) {
  model->data.music = nightTrack();
  auto h = host({kHostW, kHostH}, 2);
  settle(*h, 2);
  const Rect wings = h->frame("live");
  const Rect bars = h->frame("wing.right");
  ASSERT_FALSE(bars.isEmpty());
  // One pixel of antialiasing around the bars, in points at scale 2.
  const Rect allowed = bars.grownBy(1);
  ASSERT_TRUE(within(allowed, wings.grownBy(1)));

  Clock clock{*this, *h};
  int damaged = 0;
  double area = 0;
  clock.run(3, [&] {
    const auto& damage = h->host().damage();
    if (!damage.empty()) ++damaged;
    for (const Rect& r : damage) {
      EXPECT_TRUE(within(r, allowed)) << r.x << "," << r.y << " " << r.width << "×" << r.height;
      area += r.width * r.height;
    }
    h->host().clearDamage();
  });
  // The bars keep moving: frames come, each with something new to show...
  EXPECT_GT(clock.frames, 60);
  EXPECT_EQ(damaged, clock.frames);
  // ...and never more than the bars' box: 17.5 × 16 points, far from the
  // island's 236 × 32.
  EXPECT_LE(area / clock.frames, allowed.width * allowed.height + 1e-9);
  EXPECT_TRUE(h->host().animating());
}

TEST_F(IslandFrames, TheKeptFrameFollowsTheBars) {
  // The frame updated in place over the damage is the frame a full redraw
  // gives, at the points where the bars are mid-swing.
  model->data.music = nightTrack();
  auto h = host({kHostW, kHostH}, 2);
  settle(*h, 2);
  Clock clock{*this, *h};
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    clock.run(0.1 + 0.05 * step, [] {});
    const Bitmap& kept = h->render();
    Bitmap whole = renderOffscreen({kHostW, kHostH}, 2, [&](Painter& p) { h->host().draw(p); });
    EXPECT_EQ(differingPixels(kept, whole), 0);
  }
}

TEST_F(IslandFrames, TheHomesMascotDamagesOnlyItsOwnSquare) {
  // The open home at rest: the mascot bobs, blinks and looks around, the
  // greeting, the notices and the friends stay; frames redraw the mascot's
  // body inside its square, not its still glow, at the slow bob's pace, and
  // the kept frame is a whole redraw's.
  model->island.expanded = true;
  auto h = host({1000, 420}, 2);
  settle(*h, 3);  // past the wave that greets the home
  h->render();
  const Rect home = h->frame("idleHome"), mascot = h->frame("mascot");
  ASSERT_FALSE(mascot.isEmpty());
  const Rect allowed = Rect{mascot.midX() - 27, mascot.y, 54, 54}.grownBy(0.3 * 54 + 1.5);
  Clock clock{*this, *h};
  double area = 0;
  const int builds = h->host().builds();
  clock.run(4, [&] {
    for (const Rect& r : h->host().damage()) {
      EXPECT_TRUE(within(r, allowed)) << r.x << "," << r.y << " " << r.width << "×" << r.height;
      area += r.width * r.height;
    }
    h->render();
  });
  // A few frames a second, and every display frame of each blink.
  EXPECT_GT(clock.frames, 10);
  EXPECT_LT(clock.frames, 60);
  // Nothing around the mascot changes: its frames build no tree.
  EXPECT_LE(h->host().builds() - builds, 2) << "over " << clock.frames << " frames";
  EXPECT_LE(area / clock.frames, 0.45 * allowed.width * allowed.height);
  EXPECT_LT(allowed.width * allowed.height, 0.2 * home.width * home.height);
  Bitmap whole = renderOffscreen({1000, 420}, 2, [&](Painter& p) { h->host().draw(p); });
  EXPECT_EQ(differingPixels(h->render(), whole), 0);
}

TEST_F(IslandFrames, ASettledIslandAsksForNoFrame) {
  // Music starts, the island grows its wings under its spring; the music
  // stops and the island folds back. Once settled nothing asks for a frame.
  model->data.music = nightTrack();
  auto h = host({kHostW, kHostH}, 2);
  h->update();
  Clock clock{*this, *h};
  clock.run(0.5, [] {});
  auto stopped = nightTrack();
  stopped.playing = false;
  model->data.music = stopped;
  clock.run(2, [] {});
  EXPECT_FALSE(h->host().animating());
  EXPECT_FALSE(h->host().needsFrame());
  EXPECT_FALSE(h->host().nextFrameTime().has_value());
  const int frames = clock.frames, builds = h->host().builds();
  h->render();
  clock.run(5, [] {});
  EXPECT_EQ(clock.frames, frames);
  EXPECT_EQ(h->host().builds(), builds);
  EXPECT_EQ(h->render().width(), 1200);
  EXPECT_EQ(h->host().builds(), builds);
  EXPECT_EQ(h->lastRepaintedArea(), 0);
}

}  // namespace

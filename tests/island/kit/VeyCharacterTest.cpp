#include "island/kit/VeyCharacter.h"
#include "support/ProjectFonts.h"
#include "ui/Bitmap.h"
#include "base/ManualQueue.h"
#include "ui/Painter.h"
#include "ui/TestHost.h"
#include "support/BitmapDiff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace brim;
using namespace brim::ui;

namespace {

constexpr Color kAccent = Color::rgb(0.45, 0.55, 1.0);
constexpr double kS = 60;

FakeScreens screens(Point pointer) {
  FakeScreens s;
  s.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
  s.pointer = pointer;
  return s;
}

Bitmap render(const Screens& screens, Mood mood, double t, bool wave = false) {
  VeyCharacter vey(screens, mood, kAccent, kS, wave ? Wave::waving : Wave::still);
  return renderOffscreen({kS, kS}, 2, [&](Painter& p) { vey.draw(p, {kS, kS}, t); });
}

// Centroid of the eye-coloured pixels (dark, opaque).
Point eyeCentroid(const Bitmap& b) {
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      Rgba8 p = b.pixel(x, y);
      if (p.a > 240 && p.r < 60 && p.g < 60 && p.b < 70) sx += x, sy += y, ++n;
    }
  return n > 0 ? Point{sx / n / b.scale(), sy / n / b.scale()} : Point{NAN, NAN};
}

int countEye(const Bitmap& b) {
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      Rgba8 p = b.pixel(x, y);
      n += p.a > 240 && p.r < 60 && p.g < 60 && p.b < 70;
    }
  return n;
}

}  // namespace

TEST(VeyCharacter, EyesMoveTowardThePointerSide) {
  auto left = screens({100, 600}), right = screens({1650, 600});
  Point l = eyeCentroid(render(left, Mood::idle, 1.0)), r = eyeCentroid(render(right, Mood::idle, 1.0));
  // Up to 0.07 S each way: about 8 points between the two.
  EXPECT_GT(r.x - l.x, 6);
  EXPECT_LT(r.x - l.x, 9);
  auto below = screens({864, 0});
  EXPECT_GT(eyeCentroid(render(below, Mood::idle, 1.0)).y, eyeCentroid(render(right, Mood::idle, 1.0)).y);
}

TEST(VeyCharacter, GazeAndWander) {
  struct Case {
    const char* name;
    std::optional<Point> pointer;  // none: no main screen
    Mood mood;
    bool wanders;
    Point direction;  // unit direction of the look, before wandering
  };
  const Point top{864, 1117};
  const Case cases[] = {
      {"far left", Point{864 - 1000, 1117}, Mood::idle, false, {-1, 0}},
      {"straight below", Point{864, 1117 - 500}, Mood::happy, false, {0, 1}},
      {"close below", Point{864, 1117 - 220}, Mood::dancing, false, {0, 1}},
      {"at the top centre", top, Mood::idle, true, {0, 0}},
      {"109 points away", Point{864 - 109, 1117}, Mood::worried, true, {-1, 0}},
      {"110 points away", Point{864 - 110, 1117}, Mood::worried, false, {-1, 0}},
      {"sleeping", Point{0, 600}, Mood::sleeping, false, {0, 0}},
      {"no main screen", std::nullopt, Mood::dancing, false, {0, 0}},
  };
  const double t = 2.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreens s = screens(c.pointer.value_or(Point{}));
    if (!c.pointer) s.mainIndex.reset();
    Point e = VeyCharacter::gaze(s, c.mood, kS, t);
    double d = c.pointer ? std::max(1.0, std::hypot(c.pointer->x - 864, c.pointer->y - 1117)) : 0;
    double k = std::min(1.0, d / 440);
    Point expect{c.direction.x * 0.07 * kS * k, c.direction.y * 0.07 * kS * k};
    if (c.wanders) expect.x += 0.02 * kS * std::sin(0.7 * t), expect.y += 0.015 * kS * std::sin(0.9 * t + 1);
    if (c.mood == Mood::sleeping || !c.pointer) expect = {0, 0};
    EXPECT_NEAR(e.x, expect.x, 1e-9);
    EXPECT_NEAR(e.y, expect.y, 1e-9);
  }
  // The full reach: 0.07 S once 440 points away or more.
  FakeScreens far = screens({864 + 1000, 1117});
  EXPECT_NEAR(VeyCharacter::gaze(far, Mood::idle, kS, t).x, 4.2, 1e-9);
}

TEST(VeyCharacter, BlinksEveryThreePointTwoSeconds) {
  struct Case {
    Mood mood;
    double t, openness;
  };
  const Case cases[] = {
      {Mood::idle, 0, 1},           {Mood::idle, 0.065, 0.08},    {Mood::idle, 0.13, 1},
      {Mood::idle, 0.0325, 0.5},    {Mood::happy, 3.2 + 0.1, 0.5385}, {Mood::worried, 6.4 + 0.064, 0.08},
      {Mood::sleeping, 1.0, 0.05},  {Mood::sleeping, 0.065, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(VeyCharacter::eyeOpenness(c.mood, c.t), c.openness, 1e-3);
  }
  // The highlight shows only while the eyes are more than 60 % open.
  auto s = screens({864, 600});
  auto whites = [](const Bitmap& b) {
    int n = 0;
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x) n += b.pixel(x, y).a > 240 && b.pixel(x, y).r > 240 && b.pixel(x, y).b > 240 && b.pixel(x, y).g > 240;
    return n;
  };
  Bitmap open = render(s, Mood::idle, 1.0), blinking = render(s, Mood::idle, 3.2 + 0.065);
  EXPECT_GT(countEye(open), 4 * countEye(blinking));
  EXPECT_GT(whites(open), whites(blinking));
}

TEST(VeyCharacter, SleepingHasSlitsAndTheLetter) {
  auto s = screens({100, 600});
  Bitmap sleeping = render(s, Mood::sleeping, 1.0), idle = render(s, Mood::idle, 1.0);
  EXPECT_LT(countEye(sleeping), countEye(idle) / 5);
  // The "z" at (0.6 R, -0.55 R) from the centre, white at half opacity over the body.
  double R = 0.34 * kS;
  Rect z{30 + 0.6 * R - 0.08 * kS, 30 - 0.55 * R - 0.08 * kS, 0.16 * kS, 0.16 * kS};
  auto ink = [&](const Bitmap& b) {
    double sum = 0;
    for (double y = z.y; y < z.maxY(); y += 0.5)
      for (double x = z.x; x < z.maxX(); x += 0.5) sum += b.at({x, y}).r + b.at({x, y}).g + b.at({x, y}).b;
    return sum;
  };
  EXPECT_GT(std::fabs(ink(sleeping) - ink(idle)), 100);
}

TEST(VeyCharacter, GlowStaysStillWhileTheHappyMascotHops) {
  auto s = screens({864, 600});
  double R = 0.34 * kS;
  Bitmap rest = render(s, Mood::happy, 0), top = render(s, Mood::happy, M_PI / 14);  // |sin 7t| = 1
  // Below the body, inside the glow: unchanged by the hop.
  Point glow{30 - 1.3 * R, 30};
  EXPECT_EQ(rest.at(glow), top.at(glow));
  EXPECT_GT(rest.at(glow).a, 0);
  // The body's top edge lifts by 0.11 S and stretches.
  auto topEdge = [](const Bitmap& b) {
    for (int y = 0; y < b.height(); ++y)
      if (b.pixel(b.width() / 2, y).r > 200 && b.pixel(b.width() / 2, y).a > 250) return y / b.scale();
    return double(NAN);
  };
  EXPECT_NEAR(topEdge(rest) - topEdge(top), 0.11 * kS + 0.04 * 1.86 * R, 1);
}

TEST(VeyCharacter, WavingArmIsDrawnBehindTheBody) {
  auto s = screens({864, 600});
  double R = 0.34 * kS, bw = 2 * R, bh = 1.86 * R, al = 1.1 * R;
  double t = 0;  // the arm at 0.62 rad clockwise from upright
  double a = 0.62;
  // A point along the arm well outside the body.
  Point shoulder{30 + 0.3 * bw, 30 - 0.02 * bh + 0.012 * kS * std::sin(2.2 * t)};
  Point along{shoulder.x + std::sin(a) * 0.9 * al, shoulder.y - std::cos(a) * 0.9 * al};
  Bitmap waving = render(s, Mood::idle, t, true), still = render(s, Mood::idle, t, false);
  EXPECT_GT(waving.at(along).r, 230);
  EXPECT_EQ(waving.at(along).a, 255);
  EXPECT_LT(still.at(along).a, 200);
}

TEST(VeyCharacter, ItsFramesDamageOnlyItsSquareAndMatchAWholeRedraw) {
  // The mascot on a wide backdrop, frames asked at 60 a second: each frame
  // redraws the mascot's square with its glow and hop, never the backdrop,
  // and the kept image is the one a whole redraw gives. The fast motions
  // take every frame at 30 a second; the idle bob only a few.
  struct Case {
    const char* name;
    Mood mood;
    Wave wave;
    int frames;  // at least
  };
  const Case cases[] = {{"idle", Mood::idle, Wave::still, 8}, {"happy", Mood::happy, Wave::still, 50}, {"dancing", Mood::dancing, Wave::waving, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    auto s = screens({864, 600});
    TestHost host([&](BuildContext&) {
      return ZStack({Rectangle(Color::rgb(0.2, 0.3, 0.4)).frame(300, 200), VeyCharacter(s, c.mood, kAccent, kS, c.wave).body().tag("vey")});
    }, {300, 200}, 2);
    host.render();
    const Rect allowed = host.frame("vey").grownBy(0.3 * kS + 1.5);
    int frames = 0;
    for (int i = 0; i < 120; ++i) {
      queue.advance(Seconds(1.0 / 60));
      if (!host.host().needsFrame()) continue;
      host.update();
      ++frames;
      for (const Rect& r : host.host().damage())
        EXPECT_TRUE(r.x >= allowed.x && r.y >= allowed.y && r.maxX() <= allowed.maxX() && r.maxY() <= allowed.maxY())
            << r.x << "," << r.y << " " << r.width << "×" << r.height;
      host.render();
    }
    EXPECT_GE(frames, c.frames);
    Bitmap whole = renderOffscreen({300, 200}, 2, [&](Painter& p) { host.host().draw(p); });
    const Bitmap& kept = host.render();
    EXPECT_EQ(test::differingPixels(kept, whole), 0);
  }
}

TEST(VeyCharacter, ASlowMotionMovesAboutADevicePixelBetweenFrames) {
  // Between two frames at the pace no point of the figure travels more than
  // half a point (a device pixel at scale 2), and at the motion's fastest
  // it travels nearly that: the frames come no slower than they must.
  // Fast motions take every frame at 30 a second.
  struct Case {
    const char* name;
    Mood mood;
    Wave wave;
    bool wandering;
    bool fast;
  };
  const Case cases[] = {{"idle", Mood::idle, Wave::still, false, false},
                        {"idle, eyes wandering", Mood::idle, Wave::still, true, false},
                        {"worried, eyes wandering", Mood::worried, Wave::still, true, false},
                        {"sleeping", Mood::sleeping, Wave::still, false, false},
                        {"happy", Mood::happy, Wave::still, false, true},
                        {"dancing", Mood::dancing, Wave::still, true, true},
                        {"idle, waving", Mood::idle, Wave::waving, true, true}};
  const double S = 54, R = 0.34 * S, bw = 2 * R, bh = 1.86 * R;
  // The pointer at the top centre of the screen (the eyes only wander) or
  // right below it, far (they look down, still).
  FakeScreens near = screens({864, 1117}), far = screens({864, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double pace = VeyCharacter::pace(c.mood, S, c.wave, c.wandering);
    if (c.fast) {
      EXPECT_DOUBLE_EQ(pace, 1.0 / 30);
      continue;
    }
    const FakeScreens& s = c.wandering ? near : far;
    // Body corners and edge middles, and the eyes' centres, where the frame at t draws them.
    auto points = [&](double t) {
      const auto m = VeyCharacter::motion(c.mood, S, t);
      const Point e = VeyCharacter::gaze(s, c.mood, S, t);
      std::vector<Point> local = {{-bw / 2, -bh / 2}, {bw / 2, -bh / 2}, {-bw / 2, bh / 2}, {bw / 2, bh / 2},
                                  {0, -bh / 2},       {0, bh / 2},       {-bw / 2, 0},      {bw / 2, 0},
                                  {-0.4 * R + e.x, e.y}, {0.4 * R + e.x, e.y}};
      for (Point& p : local) {
        const double x = p.x * m.scaleX, y = p.y * m.scaleY;
        p = {x * std::cos(m.rotation) - y * std::sin(m.rotation), m.dy + x * std::sin(m.rotation) + y * std::cos(m.rotation)};
      }
      return local;
    };
    auto travel = [&](double from, double to) {
      const auto a = points(from), b = points(to);
      double most = 0;
      for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::hypot(b[i].x - a[i].x, b[i].y - a[i].y));
      return most;
    };
    double most = 0;
    for (double t = 0; t < 12; t += 0.01) most = std::max(most, travel(t, t + pace));
    EXPECT_LE(most, 0.5 + 1e-9);
    EXPECT_GE(most, c.mood == Mood::sleeping ? 0.2 : 0.35);
    // The frames as they come, the pointer still: no point strays much more
    // than the step from one frame until the next (a blink only adds
    // frames), and while the sines run slow the frames come further apart
    // than at the pace.
    int frames = 0;
    double t = 0;
    while (t < 20) {
      const double next = VeyCharacter::nextFrame(c.mood, S, c.wave, t, c.wandering, false);
      ASSERT_GE(next - t, 1.0 / 30 - 1e-9);
      for (double u = t; u <= next; u += 0.005) EXPECT_LE(travel(t, u), 0.55) << t << " → " << u;
      t = next;
      ++frames;
    }
    if (c.mood != Mood::sleeping) {
      EXPECT_LT(frames, 0.75 * 20 / pace + 20 / 3.2 * 5) << "frames in 20 s, blinks included";
    }
  }
}

TEST(VeyCharacter, AtRestOnTheHomeItAsksFewFramesAndRepaintsOnlyItsBody) {
  // The home's idle mascot with the pointer resting on the island: over two
  // blinks it asks frames at its slow pace and at every display frame of a
  // blink only; each frame repaints the body's box, not the glow around it,
  // and the kept image is the one a whole redraw gives. Once the pointer
  // moves, the eyes follow it at every frame.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const double S = 54, R = 0.34 * S;
  FakeScreens s = screens({864 + 60, 1117 - 24});
  TestHost host([&](BuildContext&) {
    return ZStack({Rectangle(Color::rgb(0.2, 0.3, 0.4)).frame(300, 200), VeyCharacter(s, Mood::idle, kAccent, S).body().tag("vey")});
  }, {300, 200}, 2);
  host.render();
  const Rect square = host.frame("vey");
  // The body with its belly tint and a point to spare; the glow reaches 1.9 R.
  const Rect body = Rect{square.midX() - 1.25 * R, square.midY() - 1.4 * R, 2.5 * R, 2.8 * R};
  const double start = host.host().now();
  int frames = 0;
  double leastOpen = 1;
  for (int i = 0; i < 6.4 * 60; ++i) {
    queue.advance(Seconds(1.0 / 60));
    if (!host.host().needsFrame()) continue;
    host.update();
    ++frames;
    leastOpen = std::min(leastOpen, VeyCharacter::eyeOpenness(Mood::idle, host.host().now()));
    for (const Rect& r : host.host().damage())
      EXPECT_TRUE(r.x >= body.x && r.y >= body.y && r.maxX() <= body.maxX() && r.maxY() <= body.maxY())
          << r.x << "," << r.y << " " << r.width << "×" << r.height;
    host.render();
  }
  const double pace = VeyCharacter::pace(Mood::idle, S, Wave::still, true);
  EXPECT_GT(pace, 3.0 / 30);
  // The slow frames, and the few of each blink (about 5 at 30 a second).
  EXPECT_LE(frames, (host.host().now() - start) / pace + 2 * 6 + 2);
  EXPECT_LT(leastOpen, 0.5) << "a frame shows each blink";
  Bitmap whole = renderOffscreen({300, 200}, 2, [&](Painter& p) { host.host().draw(p); });
  const Bitmap& kept = host.render();
  EXPECT_EQ(test::differingPixels(kept, whole), 0);

  // The pointer sweeps across the screen for a second.
  frames = 0;
  for (int i = 0; i < 60; ++i) {
    s.pointer.x += 10;
    queue.advance(Seconds(1.0 / 60));
    if (!host.host().needsFrame()) continue;
    host.update();
    ++frames;
    host.render();
  }
  EXPECT_GE(frames, 27);
}

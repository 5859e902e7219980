#include "island/kit/VeyCharacter.h"
#include "support/ProjectFonts.h"
#include "ui/Bitmap.h"
#include "base/ManualQueue.h"
#include "ui/Painter.h"
#include "ui/TestHost.h"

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
  // and the kept image is the one a whole redraw gives.
  struct Case {
    const char* name;
    Mood mood;
    Wave wave;
  };
  const Case cases[] = {{"idle", Mood::idle, Wave::still}, {"happy", Mood::happy, Wave::still}, {"dancing", Mood::dancing, Wave::waving}};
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
    EXPECT_GE(frames, 50);
    Bitmap whole = renderOffscreen({300, 200}, 2, [&](Painter& p) { host.host().draw(p); });
    const Bitmap& kept = host.render();
    int differing = 0;
    for (int y = 0; y < kept.height(); ++y)
      for (int x = 0; x < kept.width(); ++x) {
        Rgba8 p = kept.pixel(x, y), q = whole.pixel(x, y);
        differing += std::abs(p.r - q.r) > 1 || std::abs(p.g - q.g) > 1 || std::abs(p.b - q.b) > 1 || std::abs(p.a - q.a) > 1;
      }
    EXPECT_EQ(differing, 0);
  }
}

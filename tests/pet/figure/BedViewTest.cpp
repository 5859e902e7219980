#include "pet/figure/BedView.h"

#include "FigureProbe.h"
#include "base/ManualQueue.h"
#include "support/ProjectFonts.h"
#include "ui/Animation.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

using namespace brim;
using namespace brim::ui;
using brim::probe::Stats;

namespace {

// A bed drawn alone, its frame's top-left corner at the canvas's, with room
// above for the letters.
constexpr double kTop = 40;

Bitmap renderBed(double S, double t) {
  return renderOffscreen({S + 10, 0.75 * S + kTop + 10}, 2, [&](Painter& p) { BedView(S).draw(p, {0, kTop}, t); });
}

bool teal(Rgba8 p) { return p.a > 200 && p.g > p.r + 40 && p.b > p.r + 30; }

}  // namespace

TEST(BedView, FrameIsSByThreeQuartersOfS) {
  EXPECT_EQ(BedView::frameSize(96), (Size{96, 72}));
  EXPECT_EQ(BedView(75.6).frame(), (Size{75.6, 0.75 * 75.6}));
  for (double bad : {0.0, -3.0, double(NAN), double(INFINITY)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(BedView::frameSize(bad), (Size{0, 0}));
    Bitmap b = renderOffscreen({40, 40}, 1, [&](Painter& p) { BedView(bad).draw(p, {}, 1); });
    EXPECT_EQ(probe::measure(b, [&](int x, int y) { return b.pixel(x, y).a != 0; }).count, 0);
  }
}

TEST(BedView, BlanketBreathesAboutItsBottomEdge) {
  struct Case {
    double t, scale;
  };
  const Case cases[] = {{0, 0.97}, {-1, 0.97}, {2.6, 1.06}, {5.2, 0.97}, {7.8, 1.06}, {1.3, 0.97 + 0.09 * ease(Curve::easeInOut, 0.5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(BedView::blanketScale(c.t), c.scale, 1e-9);
  }
  // Drawn: the bottom stays at y 0.15 S at both scales; the top moves.
  for (double S : {96.0, 150.0}) {
    SCOPED_TRACE(S);
    for (double t : {0.0, 2.6}) {
      SCOPED_TRACE(t);
      Bitmap b = renderBed(S, t);
      int x = int(0.75 * S * b.scale());
      int lowest = -1, highest = -1;
      for (int y = 0; y < b.height(); ++y) {
        if (teal(b.pixel(x, y))) lowest = y;
        if (highest < 0 && b.pixel(x, y).a > 128) highest = y;
      }
      double frameBottom = kTop + 0.75 * S;
      EXPECT_NEAR(frameBottom - (lowest + 1) / b.scale(), 0.15 * S, 0.75);
      double top = t == 0 ? 0.15 + 0.17 * 0.97 : 0.15 + 0.17 * 1.06;  // 0.3149 S, 0.3302 S
      EXPECT_NEAR(frameBottom - highest / b.scale(), top * S, 0.75);
    }
  }
}

TEST(BedView, LettersRiseAThirdOfACycleApart) {
  struct Case {
    int i;
    double t, progress;
  };
  const Case cases[] = {
      {0, 0, 0},     {0, 1.2, ease(Curve::easeOut, 0.5)}, {0, 2.4, 0}, {0, 3.6, ease(Curve::easeOut, 0.5)},
      {1, 0.5, 0},   {1, 0.8, 0},                          {1, 2.0, ease(Curve::easeOut, 0.5)},
      {2, 1.6, 0},   {2, 2.8, ease(Curve::easeOut, 0.5)}, {2, 4.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.i) + " at " + std::to_string(c.t));
    EXPECT_NEAR(BedView::letterProgress(c.i, c.t), c.progress, 1e-9);
  }
  // Half-way through its first cycle only letter 0 has moved: between its
  // rest box (bottom-left at (0.36, 0.50) S) and its risen one (0.44, 0.66).
  const double S = 96;
  Bitmap rest = renderBed(S, 0), later = renderBed(S, 1.2);
  // Above the blanket, whose top breathes too.
  const double aboveBlanket = kTop + (0.75 - 0.34) * S;
  Stats changed = probe::measure(rest, [&](int x, int y) {
    return (y + 0.5) / rest.scale() < aboveBlanket && probe::differs(rest.pixel(x, y), later.pixel(x, y));
  });
  EXPECT_GT(changed.count, 40);
  // Bounds in points from the canvas's top-left corner (the probe's units are
  // of s around its own centre: undo that).
  auto toPoints = [](Point u) { return Point{u.x * probe::kS + probe::kCentre.x, u.y * probe::kS + probe::kCentre.y}; };
  Point lo = toPoints({changed.bounds.x0, changed.bounds.y0}), hi = toPoints({changed.bounds.x1, changed.bounds.y1});
  const double margin = 2;  // the shadow's blur
  EXPECT_GE(lo.x, 0.36 * S - margin);
  EXPECT_LE(hi.x, (0.44 + 0.08) * S + margin);
  EXPECT_GE(lo.y, kTop + (0.75 - 0.66 - 0.12) * S - margin);
  EXPECT_LE(hi.y, kTop + (0.75 - 0.50) * S + margin);
}

TEST(BedView, TheViewAsksForFramesWhileShown) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  queue.advance(Seconds(10));  // shown long after the queue started
  TestHost host([](BuildContext&) { return BedView(96).body(); }, {120, 120}, 1);
  EXPECT_EQ(host.frame("lit").width, 96);
  EXPECT_EQ(host.frame("lit").height, 72);
  // The first frame is the rest state.
  Bitmap first = renderOffscreen({120, 120}, 1, [&](Painter& p) { host.host().draw(p); });
  Rect f = host.frame("lit");
  Bitmap rest = renderOffscreen({120, 120}, 1, [&](Painter& p) { BedView(96).draw(p, {f.x, f.y}, 0); });
  EXPECT_TRUE(probe::identical(first, rest));
  for (int i = 0; i < 10; ++i) {
    queue.advance(Seconds(1.0 / 30));
    EXPECT_TRUE(host.host().needsFrame());
    host.update();
  }
  Bitmap moved = renderOffscreen({120, 120}, 1, [&](Painter& p) { host.host().draw(p); });
  Bitmap third = renderOffscreen({120, 120}, 1, [&](Painter& p) { BedView(96).draw(p, {f.x, f.y}, 10.0 / 30); });
  EXPECT_TRUE(probe::identical(moved, third));
}

TEST(BedView, ItsFramesDamageOnlyTheFigureAndTheLettersWay) {
  // The bed in the middle of a wider panel, frames asked at 60 a second:
  // each frame redraws within the bed's frame and the letters' way above it,
  // never the panel around nor the still headboard and legs, and the kept
  // image is the one a whole redraw gives.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const double S = 81;
  TestHost host([&](BuildContext&) {
    return ZStack({Rectangle(Color::rgb(0.2, 0.3, 0.4)).frame(400, 260), BedView(S).body()});
  }, {400, 260}, 2);
  host.render();
  const Rect f = host.frame("lit");
  const double reach = 0.32 * S + 4 + 1.5;
  const Rect allowed{f.x - reach, f.y - reach, f.width + 2 * reach, f.height + 2 * reach};
  // The headboard and the legs (bottom-left corners and sizes in S, y up),
  // a point inside their edges.
  auto box = [&](double x, double y, double w, double h) { return Rect{f.x + x * S, f.maxY() - (y + h) * S, w * S, h * S}.grownBy(-1); };
  const Rect still[] = {box(0.03, 0.07, 0.10, 0.42), box(0.08, 0, 0.06, 0.07), box(0.86, 0, 0.06, 0.07)};
  int frames = 0;
  double area = 0;
  for (int i = 0; i < 300; ++i) {
    queue.advance(Seconds(1.0 / 60));
    if (!host.host().needsFrame()) continue;
    host.update();
    ++frames;
    for (const Rect& r : host.host().damage()) {
      EXPECT_TRUE(r.x >= allowed.x && r.y >= allowed.y && r.maxX() <= allowed.maxX() && r.maxY() <= allowed.maxY())
          << r.x << "," << r.y << " " << r.width << "×" << r.height;
      for (const Rect& s : still) EXPECT_FALSE(r.x < s.maxX() && s.x < r.maxX() && r.y < s.maxY() && s.y < r.maxY()) << r.x << "," << r.y << " " << r.width << "×" << r.height;
      area += r.width * r.height;
    }
    host.render();
  }
  EXPECT_GE(frames, 140);
  // The blanket and the letters: a fraction of the bed.
  EXPECT_LE(area / frames, 0.5 * f.width * f.height);
  Bitmap whole = renderOffscreen({400, 260}, 2, [&](Painter& p) { host.host().draw(p); });
  EXPECT_TRUE(probe::identical(host.render(), whole));
}

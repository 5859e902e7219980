#include "pet/figure/BedView.h"

#include "FigureProbe.h"
#include "base/ManualQueue.h"
#include "support/ProjectFonts.h"
#include "ui/Animation.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

// The largest difference of one colour component between two renders of
// the same size: a kept picture laid on a canvas rounds a level or two
// differently from drawing each shape on it.
int worst(const Bitmap& a, const Bitmap& b) {
  int w = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
      w = std::max({w, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
    }
  return w;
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
  EXPECT_LE(worst(first, rest), 2);
  // Then a frame at each of its intervals, showing that moment.
  const double interval = BedView::frameInterval(96, 1);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(host.host().nextFrameTime());
    EXPECT_NEAR(*host.host().nextFrameTime() - host.host().now(), interval, 1e-5);
    queue.advance(Seconds(*host.host().nextFrameTime() - host.host().now()));
    EXPECT_TRUE(host.host().needsFrame());
    host.update();
  }
  Bitmap moved = renderOffscreen({120, 120}, 1, [&](Painter& p) { host.host().draw(p); });
  Bitmap later = renderOffscreen({120, 120}, 1, [&](Painter& p) { BedView(96).draw(p, {f.x, f.y}, host.host().now() - 10); });
  EXPECT_LE(worst(moved, later), 2);
}

// A letter travels about 0.18 S in 2.4 s: the bed shows a frame when it has
// moved about one device pixel, so a small bed or a coarse screen wakes
// less often, within 1/30 s and 1/4 s.
TEST(BedView, FramesComeAboutOnePixelOfTheLettersWayApart) {
  struct Case {
    const char* name;
    double S, scale, interval;
  };
  const double way = std::hypot(0.08, 0.16);
  const Case cases[] = {
      {"the portrait's bed at scale 1", 72.9, 1, 2.4 / (way * 72.9)},
      {"the portrait's bed at scale 2", 72.9, 2, 2.4 / (way * 72.9 * 2)},
      {"a default bed at scale 2", 96, 2, 2.4 / (way * 96 * 2)},
      {"a large bed: 30 a second at most", 400, 2, 1.0 / 30},
      {"a tiny bed: 4 a second at least", 8, 1, 0.25},
      {"no bed to draw", 0, 2, 0.25},
      {"a scale that is not a number", 96, NAN, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(BedView::frameInterval(c.S, c.scale), c.interval, 1e-9);
  }
  // On a host ticked at 60 a second, the frames follow the host's scale.
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    TestHost host([](BuildContext&) { return BedView(72.9).body(); }, {100, 100}, scale);
    host.render();
    int frames = 0;
    for (int k = 0; k < 4 * 60; ++k) {
      queue.advance(Seconds(1.0 / 60));
      if (!host.host().needsFrame()) continue;
      host.render();
      ++frames;
    }
    // The frames fall on the ticks of the bed's pace (4 s may hold one at
    // each end), each shown at the next tick of the clock.
    const double interval = BedView::frameInterval(72.9, scale);
    EXPECT_LE(frames, int(4 / interval) + 1);
    EXPECT_GE(frames, int(4 / (interval + 1.0 / 60)));
  }
}

// The bed and the sleeper are kept as one picture: wherever the bed falls
// between two device pixels, the picture is laid on the pixel grid (not
// resampled), so it shows what drawing the bed there gives.
TEST(BedView, TheKeptBedIsTheDrawnBedAtAnyPlace) {
  struct Case {
    double x, y, scale, opacity = 1;
  };
  const Case cases[] = {{10, 20, 1}, {10.5, 20.25, 1}, {10.3, 20.7, 2}, {10.55, 20.125, 2}, {10.9, 20.95, 1.5}, {10.3, 20.6, 2, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " ×" + std::to_string(c.scale) + " α" + std::to_string(c.opacity));
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    // On the island's black, as it is seen (the colour of a pixel that is
    // almost transparent means nothing).
    TestHost host([&](BuildContext&) {
      return ZStack({Rectangle(Color::black()).frame(120, 120), BedView(81).body().offset(c.x, c.y).opacity(c.opacity)}, Alignment::topLeading());
    }, {120, 120}, c.scale);
    const Rect f = host.frame("lit");
    Bitmap kept = renderOffscreen({120, 120}, c.scale, [&](Painter& p) { host.host().draw(p); });
    Bitmap drawn = renderOffscreen({120, 120}, c.scale, [&](Painter& p) {
      p.fill(Path::rect({0, 0, 120, 120}), Color::black());
      auto faded = p.opacity(c.opacity);
      BedView(81).draw(p, {f.x + c.x, f.y + c.y}, 0);
    });
    EXPECT_EQ(probe::diff(kept, drawn).count, 0);
  }
}

// A letter's area is all a frame redraws of it: drawn with room to spare,
// its ink and its blurred shadow change no pixel outside the area; and the
// area hugs the glyph (a "z" is about half its line tall), so that the
// rising letters stay clear of what is above the bed.
TEST(BedView, ALettersAreaHoldsItsInkAndShadowAndLittleMore) {
  struct Case {
    double S, scale;
  };
  const Case cases[] = {{72.9, 1}, {72.9, 2}, {96, 2}, {130, 1.5}};
  const Color grey = Color::rgb(0.5, 0.5, 0.5);
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) {
      for (double f : {0.0, 0.3}) {
        SCOPED_TRACE(std::to_string(c.S) + " ×" + std::to_string(c.scale) + " letter " + std::to_string(i) + " at " + std::to_string(f));
        const BedView bed(c.S);
        const Size canvas{c.S + 20, c.S + 20};
        Rect area;
        const Bitmap drawn = renderOffscreen(canvas, c.scale, [&](Painter& p) {
          p.fill(Path::rect({0, 0, canvas.width, canvas.height}), grey);
          auto at = p.translate(10, 10);
          area = bed.letterArea(p.cache(), i, f);
          bed.drawLetterIn(p, i, f, area.grownBy(area.width / 2));
        });
        const Bitmap plain = renderOffscreen(canvas, c.scale, [&](Painter& p) { p.fill(Path::rect({0, 0, canvas.width, canvas.height}), grey); });
        // The area in device pixels, each pixel it touches.
        const int x0 = int(std::floor((area.x + 10) * c.scale)), y0 = int(std::floor((area.y + 10) * c.scale));
        const int x1 = int(std::ceil((area.maxX() + 10) * c.scale)), y1 = int(std::ceil((area.maxY() + 10) * c.scale));
        int inside = 0, outside = 0;
        for (int y = 0; y < drawn.height(); ++y)
          for (int x = 0; x < drawn.width(); ++x) {
            if (!probe::differs(drawn.pixel(x, y), plain.pixel(x, y), 1)) continue;
            (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside) += 1;
          }
        EXPECT_GT(inside, 10);
        EXPECT_EQ(outside, 0);
        const double points = c.S * (0.10 + 0.03 * i);
        EXPECT_LE(area.height, 0.75 * points + 6) << area.height;
        EXPECT_LE(area.width, 0.75 * points + 6) << area.width;
      }
    }
  }
}

TEST(BedView, ItsFramesDamageOnlyTheFigureAndTheLettersWay) {
  // The bed in the middle of a wider panel, ticked at 60 a second: each
  // frame (at the bed's own pace) redraws within the bed's frame and the letters' way above it,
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
  const double interval = BedView::frameInterval(S, 2);
  EXPECT_GE(frames, int(5 / (interval + 1.0 / 60)));
  EXPECT_LE(frames, int(5 / interval) + 1);
  // The blanket and the letters: a fraction of the bed.
  EXPECT_LE(area / frames, 0.5 * f.width * f.height);
  Bitmap whole = renderOffscreen({400, 260}, 2, [&](Painter& p) { host.host().draw(p); });
  EXPECT_TRUE(probe::identical(host.render(), whole));
}

// The blanket's top travels 0.0153 S in a breath, a few device pixels: it
// is repainted only at the frames where it moved one, a few times a
// breath, while the letters rise at every frame. No frame the bed asks
// for repaints nothing.
TEST(BedView, TheBlanketRepaintsOnlyWhenItsTopMovedAPixel) {
  struct Case {
    double S, scale;
  };
  const Case cases[] = {{72.9, 1}, {72.9, 2}, {96, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.S) + " ×" + std::to_string(c.scale));
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    TestHost host([&](BuildContext&) { return BedView(c.S).body(); }, {c.S + 20, c.S + 40}, c.scale);
    host.render();
    const Rect f = host.frame("lit");
    // Low in the blanket, under its hem: no letter comes near.
    const Rect bas{f.x + 0.2 * c.S, f.maxY() - 0.26 * c.S, 0.6 * c.S, 0.08 * c.S};
    int frames = 0, blanket = 0, empty = 0;
    // Two whole breaths.
    for (int k = 0; k < int(10.4 * 60); ++k) {
      queue.advance(Seconds(1.0 / 60));
      if (!host.host().needsFrame()) continue;
      host.update();
      ++frames;
      empty += host.host().damage().empty();
      bool touched = false;
      for (const Rect& r : host.host().damage()) touched = touched || (r.x < bas.maxX() && bas.x < r.maxX() && r.y < bas.maxY() && bas.y < r.maxY());
      blanket += touched;
      host.render();
    }
    const double pixels = 0.17 * 0.09 * c.S * c.scale;  // the top's way in a breath's half
    EXPECT_GE(frames, int(10.4 / (BedView::frameInterval(c.S, c.scale) + 1.0 / 60)));
    EXPECT_EQ(empty, 0);
    EXPECT_GE(blanket, 2) << "the blanket never moved";
    EXPECT_LE(blanket, 4 * int(std::ceil(pixels) + 1));
    Bitmap whole = renderOffscreen({c.S + 20, c.S + 40}, c.scale, [&](Painter& p) { host.host().draw(p); });
    EXPECT_TRUE(probe::identical(host.render(), whole));
  }
}

// What a host redraws: the damage of each build covers exactly what changed
// on screen, and a frame updated in place over that damage is the frame a
// full redraw gives.
#include "base/ManualQueue.h"
#include "ui/Node.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"
#include "ui/TestHost.h"
#include "support/BitmapDiff.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace brim;
using namespace brim::ui;

namespace {

using brim::test::differingPixels;

// Everything the scene below shows, changed by the cases.
struct Scene {
  Color dotColor = Color::rgb(0.9, 0.2, 0.1);
  double dotX = 10;
  bool dotShown = true;
  std::string label = "Salut";
  Color shadowedColor = Color::rgb(0.1, 0.5, 0.9);
  Color clippedColor = Color::white();
  double fade = 1;

  View body() const {
    std::vector<View> layers{Rectangle(Color::black()).frame(300, 120)};
    if (dotShown) layers.push_back(Rectangle(dotColor).frame(20, 20).offset(dotX, 10).id("dot"));
    layers.push_back(Text(label, TextStyle{Font::system(13), Color::white()}).frame(80, 20, Alignment::leading()).offset(120, 10));
    layers.push_back(Rectangle(shadowedColor).frame(30, 30).shadow(Color::black(0.8), 4, 0, 2).offset(40, 70));
    // 100 × 40 of colour seen through a 20 × 20 window.
    layers.push_back(Rectangle(clippedColor).frame(100, 40).frame(20, 20).clipped().offset(150, 70));
    layers.push_back(ZStack({Rectangle(Color::white()).frame(20, 20).offset(-15, 0), Rectangle(Color::white()).frame(20, 20).offset(15, 0)})
                         .frame(50, 20)
                         .opacity(fade)
                         .offset(230, 70));
    return ZStack(std::move(layers), Alignment::topLeading()).frame(300, 120, Alignment::topLeading());
  }
};

bool covers(const std::vector<Rect>& rects, Point p) {
  for (const Rect& r : rects)
    if (p.x >= r.x && p.x <= r.maxX() && p.y >= r.y && p.y <= r.maxY()) return true;
  return false;
}

bool within(Rect inner, Rect outer) {
  return inner.x >= outer.x - 1e-9 && inner.y >= outer.y - 1e-9 && inner.maxX() <= outer.maxX() + 1e-9 &&
         inner.maxY() <= outer.maxY() + 1e-9;
}

TEST(Damage, EachChangeDamagesWhereItShowsAndNowhereElse) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
    std::vector<Point> mustCover;  // points the damage covers
    Rect allowed;                  // the damage stays inside
  };
  const Case cases[] = {
      {"a colour", [](Scene& s) { s.dotColor = Color::rgb(0.2, 0.9, 0.1); }, {{20, 20}}, {8, 8, 24, 24}},
      {"a move covers where it was and where it goes",
       [](Scene& s) { s.dotX = 60; },
       {{20, 20}, {70, 20}},
       {8, 8, 74, 24}},
      {"gone", [](Scene& s) { s.dotShown = false; }, {{20, 20}}, {8, 8, 24, 24}},
      {"a text", [](Scene& s) { s.label = "Bonsoir"; }, {{125, 20}}, {116, 6, 88, 28}},
      {"a shadowed shape redraws its shadow", [](Scene& s) { s.shadowedColor = Color::rgb(0.9, 0.9, 0.1); },
       {{55, 85}, {40 + 30 + 10, 85}, {55, 100 + 10}},
       {40 - 18, 70 - 18, 30 + 36, 30 + 36}},
      {"clipped content damages only its window",
       [](Scene& s) { s.clippedColor = Color::rgb(0.5, 0.5, 0.5); },
       {{160, 80}},
       {148, 68, 24, 24}},
      {"a fading group damages its content", [](Scene& s) { s.fade = 0.5; }, {{230, 80}, {270, 80}}, {212, 68, 86, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    TestHost host([&scene](BuildContext&) { return scene.body(); }, {300, 120});
    host.render();
    EXPECT_TRUE(host.host().damage().empty());
    c.change(scene);
    host.host().invalidate();
    host.update();
    const auto& damage = host.host().damage();
    ASSERT_FALSE(damage.empty());
    for (Point p : c.mustCover) EXPECT_TRUE(covers(damage, p)) << p.x << "," << p.y;
    for (const Rect& r : damage) EXPECT_TRUE(within(r, c.allowed)) << r.x << "," << r.y << " " << r.width << "×" << r.height;
  }
}

TEST(Damage, ARebuildThatChangesNothingDamagesNothing) {
  Scene scene;
  TestHost host([&scene](BuildContext&) { return scene.body(); }, {300, 120});
  host.render();
  ASSERT_TRUE(host.host().damage().empty());
  host.host().invalidate();
  host.update();
  EXPECT_TRUE(host.host().damage().empty());
  EXPECT_EQ(host.render().width(), 300);
  // A new size redraws everything.
  host.host().setSize({300, 121});
  host.update();
  ASSERT_EQ(host.host().damage().size(), 1u);
  EXPECT_EQ(host.host().damage()[0], (Rect{0, 0, 300, 121}));
}

TEST(Damage, AFrameUpdatedInPlaceIsTheFrameAFullRedrawGives) {
  // Changes one after the other, at two scales; the kept frame is compared
  // with the same tree drawn whole.
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Scene scene;
    OffscreenHost host([&scene](BuildContext&) { return scene.body(); }, {300, 120}, scale);
    host.render();
    const std::function<void(Scene&)> steps[] = {
        [](Scene& s) { s.dotX = 47.3; },
        [](Scene& s) { s.label = "Une autre ligne"; },
        [](Scene& s) { s.shadowedColor = Color::rgb(0.3, 0.9, 0.4); },
        [](Scene& s) { s.fade = 0.35; },
        [](Scene& s) { s.dotShown = false; },
        [](Scene& s) { s.clippedColor = Color::rgb(0.2, 0.2, 0.7); },
        [](Scene& s) { s.dotShown = true, s.dotX = 110; },
    };
    for (const auto& step : steps) {
      step(scene);
      host.host().invalidate();
      const Bitmap& kept = host.render();
      EXPECT_GT(host.lastRepaintedArea(), 0);
      EXPECT_LT(host.lastRepaintedArea(), 0.5 * kept.width() * kept.height());
      Bitmap whole = renderOffscreen({300, 120}, scale, [&](Painter& p) { host.host().draw(p); });
      EXPECT_EQ(differingPixels(kept, whole), 0);
    }
  }
}

TEST(Damage, KeyedCanvasRedrawsOnlyWhenItsKeyChanges) {
  std::string key = "a";
  TestHost host(
      [&](BuildContext&) {
        return ZStack({Canvas(key, 0, [](Painter& p, Size s, WallTime) { p.fill(Path::rect({0, 0, s.width, s.height}), Color::white()); })
                           .frame(40, 40),
                       Canvas([](Painter&, Size, WallTime) {}).frame(10, 10).clipped().offset(60, 0)});
      },
      {200, 100});
  host.render();
  host.host().invalidate();
  host.update();
  // The keyed canvas stays; the unkeyed one is new at each build, but only
  // inside its clip (95…105 moved 60 to the right).
  ASSERT_EQ(host.host().damage().size(), 1u);
  EXPECT_TRUE(within(host.host().damage()[0], {154, 44, 12, 12}));
  host.render();
  key = "b";
  host.host().invalidate();
  host.update();
  for (Point p : {Point{81, 31}, Point{100, 50}, Point{119, 69}}) EXPECT_TRUE(covers(host.host().damage(), p));
}

TEST(Damage, ATimelineShowsItsLastTickBetweenTicks) {
  // Rebuilt at every frame of an animation beside it, a timeline of 0.5 s
  // still sees only its own ticks' dates, and its text damages nothing in
  // between.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double width = 10;
  std::vector<double> dates;
  TestHost host(
      [&](BuildContext&) {
        return VStack({TimelineView(0.5,
                                    [&](BuildContext&, WallTime when) {
                                      const double t = secondsSinceReferenceDate(when);
                                      dates.push_back(t);
                                      return Text(std::to_string(static_cast<long long>(std::floor(t * 10))), TextStyle{}).frame(100, 20);
                                    }),
                       Rectangle(Color::black()).frame(width, 10).animation(Animation::linear(2), width)},
                      0);
      },
      {200, 40});
  host.render();
  const double first = dates.back();
  width = 190;
  host.host().invalidate();
  host.render();
  int frames = 0;
  for (int i = 0; i < 72; ++i) {
    queue.advance(Seconds(1.0 / 60));
    if (!host.host().needsFrame()) continue;
    ++frames;
    host.update();
    // Only the bar below the text moves, except at a tick.
    const bool tick = dates.size() >= 2 && std::abs(dates[dates.size() - 2] - dates.back()) > 1e-5;
    if (!tick) {
      for (const Rect& r : host.host().damage()) EXPECT_GE(r.y, 19) << i;
    }
    host.host().clearDamage();
  }
  EXPECT_GT(frames, 60);
  std::vector<double> distinct;
  for (double d : dates)
    if (distinct.empty() || std::abs(distinct.back() - d) > 1e-5) distinct.push_back(d);  // wall dates carry rounding
  ASSERT_EQ(distinct.size(), 3u);
  EXPECT_NEAR(distinct[1] - first, 0.5, 1e-6);
  EXPECT_NEAR(distinct[2] - first, 1.0, 1e-6);
}

}  // namespace

// While only animations run, frames move the values of the tree built last
// in place: the views are not built again, the values follow their
// animations as a build would give them, and only what moves is damaged.
TEST(Damage, AnimationFramesMoveTheBuiltTreeWithoutBuildingIt) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double width = 20;
  int bodies = 0;
  TestHost host(
      [&](BuildContext&) {
        ++bodies;
        return ZStack({Text("Immobile", TextStyle{Font::system(13), Color::white()}).offset(0, 60).tag("still"),
                       Rectangle(Color::white()).frame(width, 10).tag("bar").animation(Animation::linear(1), width)},
                      Alignment::topLeading())
            .frame(200, 100, Alignment::topLeading());
      },
      {200, 100});
  host.render();
  const int built = host.host().builds();
  width = 80;
  host.host().invalidate();
  host.update();
  EXPECT_EQ(host.host().builds(), built + 1);
  host.render();
  const Rect still = host.frame("still");
  struct Step {
    double at, width;
  };
  for (const Step& s : {Step{0.25, 35}, Step{0.5, 50}, Step{0.75, 65}, Step{1.0, 80}}) {
    SCOPED_TRACE(s.at);
    queue.advanceTo(queue.now() + Seconds(0.25));
    ASSERT_TRUE(host.host().needsFrame());
    host.update();
    EXPECT_NEAR(host.frame("bar").width, s.width, 1e-6);
    // Only the bar's row changed.
    ASSERT_FALSE(host.host().damage().empty());
    for (const Rect& r : host.host().damage()) EXPECT_LT(r.maxY(), 20) << r.y << " " << r.height;
    host.render();
  }
  EXPECT_EQ(host.host().builds(), built + 1);
  EXPECT_EQ(host.frame("still"), still);
  // Settled: no animation left, no frame wanted.
  queue.advanceTo(queue.now() + Seconds(0.1));
  host.update();
  EXPECT_FALSE(host.host().animating());
  EXPECT_FALSE(host.host().needsFrame());
  EXPECT_EQ(bodies, built + 1);
}

TEST(Damage, AFrameMovedInPlaceIsTheFrameAFullRedrawGives) {
  // A spring on an offset and a colour, drawn over the kept frame at each
  // tick, against the same tree drawn whole.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  bool right = false;
  OffscreenHost host(
      [&](BuildContext&) {
        return ZStack({Rectangle(Color::rgb(0.1, 0.1, 0.3)).frame(300, 80),
                       Circle(right ? Color::rgb(0.9, 0.6, 0.1) : Color::rgb(0.2, 0.7, 0.9))
                           .frame(24, 24)
                           .offset(right ? 120 : -120, 0)
                           .animation(Animation::springy(0.4, 0.7), right ? 1 : 0)},
                      Alignment::center());
      },
      {300, 80}, 2);
  host.render();
  right = true;
  host.host().invalidate();
  const int built = host.host().builds() + 1;
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const Bitmap& kept = host.render();
    Bitmap whole = renderOffscreen({300, 80}, 2, [&](Painter& p) { host.host().draw(p); });
    EXPECT_EQ(differingPixels(kept, whole), 0);
    queue.advanceTo(queue.now() + Seconds(1.0 / 30));
  }
  EXPECT_EQ(host.host().builds(), built);
}

TEST(Damage, ViewsLeavingUnderATransitionGoWhenItEnds) {
  // Removals still take builds: the view leaves the tree once faded out.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  bool shown = true;
  TestHost host(
      [&](BuildContext&) {
        std::vector<View> rows{Rectangle(Color::white()).frame(40, 10).id("kept")};
        if (shown) rows.push_back(Rectangle(Color::white()).frame(40, 10).tag("leaving").id("leaving"));
        return VStack(std::move(rows), 4);
      },
      {100, 100});
  host.render();
  host.host().withAnimation(Animation::linear(0.5), [&] { shown = false; });
  host.update();
  EXPECT_EQ(host.count("leaving"), 1);
  for (int i = 0; i < 60 && (host.host().needsFrame() || host.host().animating()); ++i) {
    queue.advanceTo(queue.now() + Seconds(1.0 / 60));
    host.update();
  }
  EXPECT_EQ(host.count("leaving"), 0);
  EXPECT_FALSE(host.host().animating());
  EXPECT_FALSE(host.host().needsFrame());
}

TEST(Damage, AViewLeavingFadesOnTheKeptTreeAndGoesInOneBuild) {
  // A row fading out while another slides: the frames between move the
  // built tree (the leaving row as it was last built, only its fade
  // moving), each the frame a full redraw gives; the one build is where
  // the fade ends and the row leaves the tree.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  bool shown = true;
  OffscreenHost host(
      [&](BuildContext&) {
        std::vector<View> rows{Rectangle(Color::rgb(0.2, 0.7, 0.9)).frame(40, 10).offset(shown ? 0 : 30, 0).id("kept")};
        if (shown) rows.push_back(Rectangle(Color::white()).frame(40, 10).id("leaving"));
        return VStack(std::move(rows), 4).frame(100, 40, Alignment::topLeading());
      },
      {100, 40}, 2);
  host.render();
  host.host().withAnimation(Animation::linear(0.5), [&] { shown = false; });
  host.render();
  const int built = host.host().builds();
  const double start = queue.now().count();
  // The leaving row's middle, in device pixels: fading, then gone.
  auto leavingAlpha = [&] { return host.render().pixel(40, 38).a; };
  int last = leavingAlpha();
  EXPECT_EQ(last, 255);
  int frames = 0;
  while (host.host().builds() == built && frames < 60) {
    SCOPED_TRACE(frames);
    queue.advanceTo(queue.now() + Seconds(1.0 / 30));
    ASSERT_TRUE(host.host().needsFrame());
    const Bitmap& kept = host.render();
    ++frames;
    Bitmap whole = renderOffscreen({100, 40}, 2, [&](Painter& p) { host.host().draw(p); });
    EXPECT_EQ(differingPixels(kept, whole), 0);
    const int alpha = kept.pixel(40, 38).a;
    EXPECT_LE(alpha, last);
    last = alpha;
  }
  // One build, at the first frame once the fade ended (0.5 s).
  EXPECT_EQ(host.host().builds(), built + 1);
  const double ended = queue.now().count() - start;
  EXPECT_GE(ended, 0.5 - 1e-9);
  EXPECT_LT(ended, 0.5 + 1.0 / 30 + 1e-9);
  EXPECT_EQ(leavingAlpha(), 0);
  queue.advanceTo(queue.now() + Seconds(1.0 / 30));
  EXPECT_FALSE(host.host().animating());
  EXPECT_FALSE(host.host().needsFrame());
}

TEST(Damage, ATickingCanvasMovesWithoutABuildAndRepaintsOnlyWhereItDraws) {
  // A dot that crosses a 200-point canvas in 2 s, its look changing every
  // 0.1 s, below a still text: ticked like a 60 Hz display, it wakes at its
  // interval, builds nothing, repaints only the dot's old and new places,
  // and the kept frame is the one a whole redraw gives.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const double start = queue.now().count();
  auto x = [start](double now) { return std::floor((now - start) * 10) * 10; };
  int bodies = 0;
  OffscreenHost host(
      [&](BuildContext&) {
        ++bodies;
        return VStack({Text("Immobile", TextStyle{Font::system(13), Color::white()}),
                       TickingCanvas({.interval = 1.0 / 30,
                                      .look = [x](double now) { return std::hash<double>{}(x(now)); },
                                      .reach = [x](double now) { return Rect{x(now), 0, 10, 10}; },
                                      .draw = [x](Painter& p, Size, double now) {
                                        p.fill(Path::ellipse({x(now), 0, 10, 10}), Color::rgb(0.9, 0.6, 0.1));
                                      }})
                           .frame(210, 10)},
                      4)
            .frame(220, 40)
            .background(Rectangle(Color::rgb(0.1, 0.1, 0.3)));
      },
      {220, 40}, 2);
  host.render();
  const int built = host.host().builds();
  int frames = 0, repainted = 0;
  for (int k = 0; k < 60; ++k) {
    queue.advance(Seconds(1.0 / 60));
    if (!host.host().needsFrame()) continue;
    ++frames;
    host.host().update();
    for (const Rect& r : host.host().damage()) {
      EXPECT_GE(r.y, 20 - 1e-9) << "above the dot's row";
      EXPECT_LE(r.width, 2 * 12 + 1e-9);
    }
    const Bitmap& kept = host.render();
    if (host.lastRepaintedArea() > 0) ++repainted;
    Bitmap whole = renderOffscreen({220, 40}, 2, [&](Painter& p) { host.host().draw(p); });
    EXPECT_EQ(differingPixels(kept, whole), 0) << k;
  }
  EXPECT_NEAR(frames, 30, 1);
  EXPECT_NEAR(repainted, 10, 1);
  EXPECT_EQ(host.host().builds(), built);
  EXPECT_EQ(bodies, built);
  // A build that changes nothing finds the dot where the ticks left it.
  host.host().invalidate();
  host.host().update();
  EXPECT_EQ(host.host().builds(), built + 1);
  EXPECT_TRUE(host.host().damage().empty());
}

TEST(Damage, ATickingCanvasWaitsAsLongAsItsNextFrameSays) {
  // A canvas whose drawing changes at every ask, but which says its next
  // frame is worth showing only `wait` later: a 60 Hz display finds a frame
  // due that often, never sooner than the interval, and nothing between.
  struct Case {
    const char* name;
    double wait;
    int frames;  // in 2 s
  };
  const Case cases[] = {{"slow", 0.5, 4}, {"a frame a second", 1.0, 2}, {"shorter than the interval", 0.001, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    OffscreenHost host(
        [&](BuildContext&) {
          return TickingCanvas({.interval = 1.0 / 30,
                                .look = [](double now) { return std::hash<double>{}(now); },
                                .draw = [](Painter& p, Size s, double now) {
                                  p.fill(Path::rect({0, 0, s.width * std::fmod(now, 1.0), s.height}), Color::white());
                                },
                                .next = [w = c.wait](double now) { return now + w; }})
              .frame(40, 10);
        },
        {40, 10}, 2);
    host.render();
    int frames = 0;
    for (int k = 0; k < 120; ++k) {
      queue.advance(Seconds(1.0 / 60));
      if (!host.host().needsFrame()) continue;
      ++frames;
      host.host().update();
      EXPECT_FALSE(host.host().damage().empty()) << k;
      host.render();
      EXPECT_FALSE(host.host().needsFrame()) << k;
    }
    EXPECT_NEAR(frames, c.frames, 1);
  }
}

TEST(Damage, ATickingCanvasThatWaitsForABuildAsksForNoFrame) {
  // One canvas says it shows the same until the next build (infinity),
  // another changes every half second: the host wakes only for the second,
  // and after a build the first shows the time of that build.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double drawnAt = -1;
  auto canvas = [&drawnAt](double wait, bool probe) {
    return TickingCanvas({.interval = 1.0 / 30,
                          .look = [](double now) { return std::hash<double>{}(now); },
                          .draw = [&drawnAt, probe](Painter& p, Size s, double now) {
                            if (probe) drawnAt = now;
                            p.fill(Path::rect({0, 0, s.width * std::fmod(now, 1.0), s.height}), Color::white());
                          },
                          .next = [wait](double now) { return now + wait; }})
        .frame(40, 10);
  };
  bool both = false;
  OffscreenHost host(
      [&](BuildContext&) {
        std::vector<View> row{canvas(std::numeric_limits<double>::infinity(), true)};
        if (both) row.push_back(canvas(0.5, false));
        return VStack(std::move(row), 0);
      },
      {40, 20}, 2);
  host.render();
  EXPECT_FALSE(host.host().nextFrameTime().has_value());
  for (int k = 0; k < 120; ++k) {
    queue.advance(Seconds(1.0 / 60));
    EXPECT_FALSE(host.host().needsFrame()) << k;
  }
  both = true;
  host.host().invalidate();
  host.render();
  const double builtAt = host.host().now();
  EXPECT_DOUBLE_EQ(drawnAt, builtAt);
  ASSERT_TRUE(host.host().nextFrameTime().has_value());
  EXPECT_NEAR(*host.host().nextFrameTime(), builtAt + 0.5, 1e-5);
  int frames = 0;
  for (int k = 0; k < 120; ++k) {
    queue.advance(Seconds(1.0 / 60));
    if (!host.host().needsFrame()) continue;
    ++frames;
    host.render();
  }
  EXPECT_NEAR(frames, 4, 1);
  // Redrawn whole, the first still shows the build's time.
  host.host().damageAll();
  host.render();
  EXPECT_DOUBLE_EQ(drawnAt, builtAt);
}

TEST(Damage, ThingsThatOnlyMeetAtACornerAreRepaintedApart) {
  // Two squares that change at every frame, their boxes overlapping at one
  // corner only: the frame repaints the two boxes, not the box around both,
  // counts the pixels they share once, and stays the frame a whole redraw
  // gives.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  auto carre = [](double x, double y) {
    return TickingCanvas({.interval = 1.0 / 30,
                          .look = [](double now) { return std::hash<double>{}(now); },
                          .draw = [](Painter& p, Size s, double now) {
                            p.fill(Path::rect({0, 0, s.width, s.height}), Color::rgb(std::fmod(now, 1.0), 0.5, 0.2));
                          }})
        .frame(30, 30)
        .offset(x, y);
  };
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    OffscreenHost host([&](BuildContext&) { return ZStack({carre(20, 20), carre(46, 46)}, Alignment::topLeading()).frame(120, 120); },
                       {120, 120}, scale);
    host.render();
    int frames = 0;
    for (int k = 0; k < 10; ++k) {
      queue.advance(Seconds(1.0 / 30));
      if (!host.host().needsFrame()) continue;
      ++frames;
      host.host().update();
      const auto& damage = host.host().damage();
      ASSERT_EQ(damage.size(), 2u);
      double somme = 0, plus = 0;
      for (const Rect& r : damage) {
        const PixelRect px = pixelsCovering(r, scale, 240, 240);
        somme += double(px.width) * px.height;
        plus = std::max(plus, double(px.width) * px.height);
      }
      // The box around both would take in their other two corners.
      EXPECT_FALSE(covers(damage, {72, 24}));
      EXPECT_FALSE(covers(damage, {24, 72}));
      const Bitmap& kept = host.render();
      EXPECT_LT(host.lastRepaintedArea(), somme);
      EXPECT_GT(host.lastRepaintedArea(), plus);
      Bitmap whole = renderOffscreen({120, 120}, scale, [&](Painter& p) { host.host().draw(p); });
      EXPECT_EQ(differingPixels(kept, whole), 0) << k;
    }
    EXPECT_GE(frames, 5);
  }
}

namespace {

class PlacementCount : public NativeView {
 public:
  void place(const NativePlacement& p) override {
    ++placed;
    last = p;
  }
  int placed = 0;
  NativePlacement last;
};

// Draws the host's damage as the hosts do (clipped to it) on a frame of
// `size` at scale 2, and counts the layers laid down on it: a faded branch
// ends in one. The frame is kept for the process: cairo never frees the
// callbacks of an observer.
int layersOverDamage(ViewHost& host, Size size) {
  struct Probe {
    Bitmap frame;
    cairo_surface_t* observer;
    int layers = 0;
  };
  static Probe* const probe = [size] {
    auto* p = new Probe{Bitmap(size, 2), nullptr};
    p->observer = cairo_surface_create_observer(p->frame.surface(), CAIRO_SURFACE_OBSERVER_NORMAL);
    auto count = [](cairo_surface_t*, cairo_surface_t*, void* n) { ++*static_cast<int*>(n); };
    cairo_surface_observer_add_paint_callback(p->observer, count, &p->layers);
    cairo_surface_observer_add_mask_callback(p->observer, count, &p->layers);
    return p;
  }();
  probe->layers = 0;
  cairo_t* cr = cairo_create(probe->observer);
  for (const Rect& r : host.damage()) cairo_rectangle(cr, std::floor(r.x * 2), std::floor(r.y * 2), std::ceil(r.width * 2), std::ceil(r.height * 2));
  cairo_clip(cr);
  cairo_scale(cr, 2, 2);
  {
    Painter painter(cr);
    host.draw(painter, &host.damage());
  }
  cairo_destroy(cr);
  return probe->layers;
}

}  // namespace

TEST(Damage, AFrameOfOneTickingCanvasEntersOnlyTheBranchesThatShowThere) {
  // A row of faded, clipped branches around canvases: the first moves on a
  // ticking canvas, six stand still, the last holds a native child. A frame
  // of the moving canvas lays down the layer of its own branch and of the
  // native child's (every draw places that child), and passes the still
  // ones by; the native child keeps its place, and the kept frame is the
  // one a whole redraw gives.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const double start = queue.now().count();
  auto x = [start](double now) { return std::floor((now - start) * 10) * 4; };
  auto native = std::make_shared<PlacementCount>();
  auto still = [](double hue) {
    return Canvas("still", 0, [hue](Painter& p, Size s, WallTime) {
             p.fill(Path::rect({0, 0, s.width, s.height}), Color::rgb(hue, 0.4, 1 - hue));
           })
        .frame(60, 30);
  };
  auto branch = [](View content) { return content.padding(4).clipped().opacity(0.8); };
  const Size size{700, 50};
  OffscreenHost host(
      [&](BuildContext&) {
        std::vector<View> row{branch(TickingCanvas({.interval = 1.0 / 30,
                                                    .look = [x](double now) { return std::hash<double>{}(x(now)); },
                                                    .reach = [x](double now) { return Rect{x(now), 10, 10, 10}; },
                                                    .draw = [x](Painter& p, Size, double now) {
                                                      p.fill(Path::ellipse({x(now), 10, 10, 10}), Color::rgb(0.9, 0.6, 0.1));
                                                    }})
                                          .frame(60, 30))};
        for (int i = 0; i < 6; ++i) row.push_back(branch(still(i / 6.0)));
        row.push_back(branch(ZStack({still(1), NativeChild(native).frame(20, 10)})));
        return HStack(std::move(row), 16).frame(size.width, size.height).background(Rectangle(Color::rgb(0.1, 0.1, 0.3)));
      },
      size, 2);
  host.render();
  ASSERT_TRUE(native->last.visible);
  const NativePlacement placed = native->last;
  int frames = 0;
  for (int k = 0; k < 30; ++k) {
    queue.advance(Seconds(1.0 / 30));
    if (!host.host().needsFrame()) continue;
    host.host().update();
    if (host.host().damage().empty()) continue;
    ++frames;
    const int placements = native->placed;
    EXPECT_LE(layersOverDamage(host.host(), size), 2) << k;
    EXPECT_EQ(native->placed, placements + 1) << k;
    EXPECT_EQ(native->last, placed) << k;
    const Bitmap& kept = host.render();
    Bitmap whole = renderOffscreen(size, 2, [&](Painter& p) { host.host().draw(p); });
    EXPECT_EQ(differingPixels(kept, whole), 0) << k;
  }
  EXPECT_GE(frames, 5);
  // A whole redraw lays down every branch's layer, and the background
  // (a rectangle over the whole frame is painted).
  host.host().damageAll();
  EXPECT_EQ(layersOverDamage(host.host(), size), 8 + 1);
}

TEST(Damage, RectanglesCloseTogetherAreSentAsOneAndFarOnesApart) {
  // What the window gets: rectangles a few pixels apart go as one, those
  // far apart stay apart, and every pixel asked for is still sent.
  struct Case {
    const char* name;
    std::vector<PixelRect> rects;
    double slack;
    std::size_t left;
  };
  const std::vector<Case> cases = {
      {"none", {}, 1024, 0},
      {"one", {{5, 5, 10, 10}}, 1024, 1},
      {"three flames side by side", {{10, 50, 12, 20}, {26, 48, 12, 22}, {42, 50, 12, 20}}, 1024, 1},
      {"far apart", {{0, 0, 20, 20}, {200, 200, 20, 20}}, 1024, 2},
      {"no slack: only overlapping ones", {{0, 0, 20, 20}, {10, 0, 20, 20}, {40, 0, 20, 20}}, 0, 2},
      {"a join that brings a third within reach", {{0, 0, 30, 10}, {0, 14, 30, 10}, {0, 28, 30, 10}}, 150, 1},
      {"two columns", {{0, 0, 10, 10}, {0, 12, 10, 10}, {300, 0, 10, 10}, {300, 12, 10, 10}}, 100, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PixelRect> out = c.rects;
    out.resize(std::max<std::size_t>(out.size(), 1));
    const std::size_t n = coalescePixels(out.data(), c.rects.size(), c.slack);
    EXPECT_EQ(n, c.left);
    for (const PixelRect& r : c.rects)
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
          bool sent = false;
          for (std::size_t i = 0; i < n; ++i) sent = sent || (out[i].x <= x && x < out[i].x + out[i].width && out[i].y <= y && y < out[i].y + out[i].height);
          ASSERT_TRUE(sent) << x << "," << y;
        }
  }
}

// A kept view under something that moves: each frame lays its picture down
// instead of drawing its text again, and the frames are the ones the same
// view drawn directly gives, pixel for pixel, also through a change that
// animates its colours.
#include "base/ManualQueue.h"
#include "ui/OffscreenHost.h"
#include "ui/RenderCache.h"
#include "support/BitmapDiff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>

using namespace brim;
using namespace brim::ui;

namespace {

using brim::test::differingPixels;

struct Pill {
  std::string label;
  Point at;
  bool current = false;
  double scale = 1;  // an effect around the kept view
  bool kept = true;
  // The change of `current` animates its colours (the key does not name it).
  std::optional<Animation> change = std::nullopt;
  double scaleY = 0;  // 0: as wide as tall

  View body() const {
    View pill = Text(label, TextStyle{Font{11, Font::semibold, true}, current ? Color::black() : Color::white(0.6)})
                    .padding(EdgeInsets{5, 11, 5, 11})
                    .background(Capsule(current ? Color::white() : Color::white(0.07)));
    if (kept) pill = pill.kept("pill|" + label);
    if (change) pill = pill.animation(change, current);
    return pill.scaleEffect(scale, scaleY > 0 ? scaleY : scale).offset(at.x, at.y);
  }
};

// A dot crossing the whole host at each tick, over the pill.
View sweeping(double start) {
  auto x = [start](double now) { return std::fmod(std::floor((now - start) * 30) * 7, 200); };
  return TickingCanvas({.interval = 1.0 / 30,
                        .look = [x](double now) { return std::hash<double>{}(x(now)); },
                        .reach = [x](double now) { return Rect{x(now), 0, 12, 40}; },
                        .draw = [x](Painter& p, Size, double now) {
                          p.fill(Path::ellipse({x(now), 0, 12, 40}), Color::white(0.3));
                        }})
      .frame(220, 40);
}

// The pill over black under the sweeping dot, kept or drawn directly; the
// pill is read at each build, so a test changes it between frames.
ViewHost::Root swept(const Pill& pill, bool kept, double start) {
  return [&pill, kept, start](BuildContext&) {
    Pill p = pill;
    p.kept = kept;
    return ZStack({Rectangle(Color::black()), p.body(), sweeping(start)}, Alignment::topLeading()).frame(220, 40);
  };
}

TEST(KeptView, ItsFramesUnderATickingCanvasAreTheDirectOnesWithItsTextDrawnOnlyUntilKept) {
  struct Case {
    const char* name;
    double hostScale;
    Point at;
    bool current;
    double scale;
    int textsDrawn;  // over the whole run, by the kept host: the first frame, then into the picture
    double scaleY = 0;
  };
  const Case cases[] = {
      {"whole points, 1×", 1, {20, 10}, false, 1, 2},
      {"fractional points, 2×", 2, {20.3, 9.71}, false, 1, 2},
      {"selected, opaque capsule", 2, {33.55, 8.2}, true, 1, 2},
      {"fractional scale", 1.5, {17.13, 10.4}, false, 1, 2},
      // Grown evenly (a hovered button), it is kept at that size.
      {"under a scale effect", 2, {20, 10}, false, 1.2, 2},
      {"under a scale effect, fractional points", 1, {20.3, 9.6}, false, 1.02, 2},
      // Stretched unevenly, it is drawn directly at every frame it is repainted.
      {"stretched", 2, {20, 10}, false, 1.2, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    const double start = queue.now().count();
    Pill pill{std::string("Cuisine ") + c.name, c.at, c.current, c.scale, true, std::nullopt, c.scaleY};
    OffscreenHost kept(swept(pill, true, start), {220, 40}, c.hostScale),
        direct(swept(pill, false, start), {220, 40}, c.hostScale);
    int texts = 0;
    RenderCache::main().textDrawn = [&](std::string_view s) { texts += s == pill.label; };
    kept.render();
    RenderCache::main().textDrawn = nullptr;
    direct.render();

    int overPill = 0;
    for (int k = 0; k < 30; ++k) {
      queue.advance(Seconds(1.0 / 30));
      ASSERT_TRUE(kept.host().needsFrame()) << k;
      kept.host().update();
      direct.host().update();
      for (const Rect& r : kept.host().damage())
        if (r.x < c.at.x + 40 && r.maxX() > c.at.x) ++overPill;
      RenderCache::main().textDrawn = [&](std::string_view s) { texts += s == pill.label; };
      const Bitmap& frame = kept.render();
      RenderCache::main().textDrawn = nullptr;
      // Against the direct view drawn whole, and repainted over the same
      // damage (whose clipped fills may round a level apart).
      EXPECT_EQ(differingPixels(frame, direct.render(), 1), 0) << k;
      const Bitmap whole = renderOffscreen({220, 40}, c.hostScale, [&](Painter& p) { direct.host().draw(p); });
      EXPECT_EQ(differingPixels(frame, whole, 0), 0) << k;
    }
    ASSERT_GT(overPill, 3) << "the dot went over the pill";
    if (c.textsDrawn >= 0)
      EXPECT_EQ(texts, c.textsDrawn);
    else
      EXPECT_GT(texts, 3);
  }
}

// The key names what it shows: a new state under a new key shows at once.
TEST(KeptView, ANewKeyShowsTheNewState) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Pill pill{"Journal", {20.5, 10.25}, false};
  auto scene = [&](bool kept) {
    return [&, kept](BuildContext&) {
      Pill p = pill;
      p.kept = kept;
      return ZStack({Rectangle(Color::black()), p.body()}, Alignment::topLeading()).frame(120, 40);
    };
  };
  OffscreenHost kept(scene(true), {120, 40}, 2), direct(scene(false), {120, 40}, 2);
  EXPECT_EQ(differingPixels(kept.render(), direct.render(), 0), 0);
  const Bitmap before = renderOffscreen({120, 40}, 2, [&](Painter& p) { kept.host().draw(p); });
  pill.current = true;
  kept.host().invalidate();
  direct.host().invalidate();
  kept.host().update();
  direct.host().update();
  const Bitmap& after = kept.render();
  EXPECT_GT(differingPixels(after, before), 100) << "the selected pill shows";
  EXPECT_EQ(differingPixels(after, direct.render(), 0), 0);
}

// The pill becomes the current one with its colours easing over 0.3 s,
// under the dot that crosses it at every frame: each frame, and every frame
// once the change ended, shows what the view drawn directly shows. A
// picture made while the colours moved is never laid down for another
// moment (a pill kept under its name only once showed a capsule caught
// mid-change for good).
TEST(KeptView, AChangeThatAnimatesShowsEachMomentAndItsEnd) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const double start = queue.now().count();
  Pill pill{"Potager", {20.5, 10.25}, false, 1, true, Animation::easeInOut(0.3)};
  OffscreenHost kept(swept(pill, true, start), {220, 40}, 2), direct(swept(pill, false, start), {220, 40}, 2);
  kept.render();
  direct.render();
  for (int k = 0; k < 8; ++k) {
    queue.advance(Seconds(1.0 / 30));
    kept.render();
    direct.render();
  }
  pill.current = true;
  kept.host().invalidate();
  direct.host().invalidate();
  int moving = 0, texts = 0;
  for (int k = 0; k < 45; ++k) {
    queue.advance(Seconds(1.0 / 30));
    kept.host().update();
    direct.host().update();
    moving += kept.host().animating();
    if (k >= 30) RenderCache::main().textDrawn = [&](std::string_view s) { texts += s == pill.label; };
    const Bitmap& frame = kept.render();
    RenderCache::main().textDrawn = nullptr;
    const Bitmap whole = renderOffscreen({220, 40}, 2, [&](Painter& p) { direct.host().draw(p); });
    EXPECT_EQ(differingPixels(frame, whole, 0), 0) << k;
  }
  ASSERT_GT(moving, 4) << "the colours eased";
  EXPECT_FALSE(kept.host().animating());
  EXPECT_EQ(texts, 0) << "once settled, the text is laid down from the picture";
  // Away and back within a frame: the picture of the current pill shows
  // again once that change has settled.
  for (bool current : {false, true}) {
    pill.current = current;
    kept.host().invalidate();
    direct.host().invalidate();
    kept.render();
    direct.render();
  }
  queue.advance(Seconds(1));
  direct.host().update();
  const Bitmap& back = kept.render();
  EXPECT_EQ(differingPixels(back, renderOffscreen({220, 40}, 2, [&](Painter& p) { direct.host().draw(p); }), 0), 0);
}

// A view that a build moves at every frame (no animation of the host's)
// shows a new look each time: it is drawn directly, and no picture is kept
// for any of those moments.
TEST(KeptView, AViewABuildMovesAtEveryFrameKeepsNoPicture) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const double start = queue.now().count();
  Pill pill{"Journal", {20, 10}, false};
  OffscreenHost kept(swept(pill, true, start), {220, 40}, 2), direct(swept(pill, false, start), {220, 40}, 2);
  kept.render();
  direct.render();
  const std::size_t pictures = RenderCache::main().cachedPictures();
  for (int k = 0; k < 30; ++k) {
    queue.advance(Seconds(1.0 / 30));
    pill.at.x += 0.75;
    kept.host().invalidate();
    direct.host().invalidate();
    kept.host().update();
    direct.host().update();
    const Bitmap& frame = kept.render();
    EXPECT_EQ(differingPixels(frame, renderOffscreen({220, 40}, 2, [&](Painter& p) { direct.host().draw(p); }), 0), 0) << k;
  }
  EXPECT_EQ(RenderCache::main().cachedPictures(), pictures);
}

}  // namespace

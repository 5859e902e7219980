// The blurred image kept between frames: it looks like the image clipped
// and blurred as an effect, it is blurred once however often what lies over
// it is redrawn, and it is made again only for another image, size or radius.
#include "base/ManualQueue.h"
#include "ui/Bitmap.h"
#include "ui/Node.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"
#include "ui/RenderCache.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace brim;
using namespace brim::ui;

namespace {

// Left half red, right half blue: a blur shows as a gradient across the middle.
Image halves(int w, int h) {
  std::vector<std::uint32_t> px(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = x < w / 2 ? 0xffd02010u : 0xff1030e0u;
  return *Image::fromArgb(w, h, px);
}

int channelGap(Rgba8 a, Rgba8 b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

}  // namespace

TEST(BlurredImage, LooksLikeTheImageClippedThenBlurred) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const Image image = halves(40, 30);
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const Size size{140, 100};
    Bitmap kept = renderView(ZStack({BlurredImage(image, 6, ContentMode::fill, 8).frame(80, 40)}), size, scale);
    Bitmap effect = renderView(
        ZStack({ImageView(image, true, ContentMode::fill).frame(80, 40).clipShape(Shape::roundedRect(8)).blur(6)}), size,
        scale);
    // Inside, across the blurred middle, at the rounded corner and in what
    // spreads beyond the frame.
    const Point probes[] = {{50, 50}, {68, 50}, {70, 50}, {72, 50}, {90, 50}, {31, 31}, {26, 50}, {70, 25}, {70, 78}};
    for (Point p : probes) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
      EXPECT_LE(channelGap(kept.at(p), effect.at(p)), 6);
    }
    // Blurred indeed: the middle mixes both halves, the spread is faint.
    Rgba8 mid = kept.at({70, 50});
    EXPECT_GT(mid.r, 60);
    EXPECT_GT(mid.b, 60);
    EXPECT_GT(kept.at({26, 50}).a, 0);
    EXPECT_LT(kept.at({26, 50}).a, 128);
  }
}

TEST(BlurredImage, RedrawingABarOverItDoesNotBlurAgain) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const Image image = halves(60, 60);
  double fraction = 0.2;
  TestHost h(
      [&](BuildContext&) {
        return ZStack({BlurredImage(image, 20, ContentMode::fill, 14).frame(200, 86).opacity(0.4),
                       Rectangle(Color::white()).frame(200 * fraction, 4).tag("bar")},
                      Alignment::leading());
      },
      {300, 200}, 2);
  h.render();
  const std::size_t made = RenderCache::main().blurredLayersMade();
  for (int i = 0; i < 5; ++i) {
    fraction += 0.1;
    h.host().invalidate();
    h.render();
    // Only about the bar is drawn again, not the blurred card.
    EXPECT_LT(h.lastRepaintedArea(), 200.0 * 2 * 20 * 2);
    EXPECT_GT(h.lastRepaintedArea(), 0);
  }
  EXPECT_EQ(RenderCache::main().blurredLayersMade(), made);
  // What the partial redraws left equals a whole frame drawn afresh.
  const Bitmap& drawn = h.render();
  Bitmap fresh = renderView(ZStack({BlurredImage(image, 20, ContentMode::fill, 14).frame(200, 86).opacity(0.4),
                                    Rectangle(Color::white()).frame(200 * fraction, 4)},
                                   Alignment::leading()),
                            {300, 200}, 2);
  for (Point p : std::vector<Point>{{60, 100}, {100, 96}, {100, 104}, {150, 100}, {20, 60}, {240, 100}, {260, 100}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_LE(channelGap(drawn.at(p), fresh.at(p)), 2);
  }
}

TEST(BlurredImage, IsMadeAgainOnlyForAnotherImageSizeOrRadius) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  RenderCache cache;
  const Image a = halves(30, 30), b = halves(30, 30);
  struct Case {
    const char* name;
    const Image* image;
    Rect box;
    double radius;
    bool blursAgain;
  };
  const Case cases[] = {
      {"first drawing", &a, {0, 0, 50, 40}, 5, true},
      {"same again, elsewhere", &a, {10, 20, 50, 40}, 5, false},
      {"another image with the same pixels", &b, {0, 0, 50, 40}, 5, true},
      {"the first one is still kept", &a, {0, 0, 50, 40}, 5, false},
      {"another size", &a, {0, 0, 60, 40}, 5, true},
      {"another radius", &a, {0, 0, 50, 40}, 6, true},
  };
  Bitmap target({100, 100}, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = cache.blurredLayersMade();
    renderRegion(target, {{0, 0, 100, 100}}, [&](Painter& main) {
      Painter p(main.cairo(), cache);
      p.blurredImage(*c.image, c.box, c.radius);
    });
    EXPECT_EQ(cache.blurredLayersMade() - before, c.blursAgain ? 1u : 0u);
  }
}

TEST(BlurredImage, KeepsOnlyTheLastFewAndDrawsNothingOutOfRange) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  RenderCache cache;
  std::vector<Image> images;
  for (int i = 0; i < 8; ++i) images.push_back(halves(10, 10));
  for (const Image& i : images) ASSERT_NE(cache.blurredLayer(i, 20, 20, ContentMode::fill, 0, 2, 6), nullptr);
  EXPECT_EQ(cache.blurredLayersMade(), 8u);
  // The newest is kept; the oldest was let go and is made again.
  cache.blurredLayer(images.back(), 20, 20, ContentMode::fill, 0, 2, 6);
  EXPECT_EQ(cache.blurredLayersMade(), 8u);
  cache.blurredLayer(images.front(), 20, 20, ContentMode::fill, 0, 2, 6);
  EXPECT_EQ(cache.blurredLayersMade(), 9u);

  EXPECT_EQ(cache.blurredLayer(Image(), 20, 20, ContentMode::fill, 0, 2, 6), nullptr);
  EXPECT_EQ(cache.blurredLayer(images[0], 0, 20, ContentMode::fill, 0, 2, 6), nullptr);
  EXPECT_EQ(cache.blurredLayer(images[0], 4000, 20, ContentMode::fill, 0, 2, 100), nullptr);
  // A frame far too large or a radius that is not a number draws nothing, and does not crash.
  Bitmap b = renderOffscreen({20, 20}, 1, [&](Painter& main) {
    Painter p(main.cairo(), cache);
    p.blurredImage(images[0], {0, 0, 1e12, 10}, 3);
    p.blurredImage(images[0], {0, 0, 10, 10}, std::nan(""));
  });
  EXPECT_EQ(b.pixel(5, 5).a, 0);
}

// The pictures the painter keeps between frames: bounded by their bytes,
// the one drawn longest ago going first, and let go once the views that drew
// them have left.
#include "base/ManualQueue.h"
#include "ui/Bitmap.h"
#include "ui/Painter.h"
#include "ui/RenderCache.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <map>
#include <string>
#include <vector>

using namespace brim;
using namespace brim::ui;

namespace {

// 512 × 512 ARGB pixels: one MiB a picture.
constexpr int kSide = 512;
constexpr std::size_t kPictureBytes = std::size_t(kSide) * kSide * 4;

// Asks the cache for pictures by name and counts how often each is drawn.
struct Pictures {
  RenderCache cache;
  std::map<std::string, int> drawn;
  cairo_surface_t* ask(const std::string& name) {
    return cache.picture(name, kSide, kSide, [&](cairo_t* cr) {
      ++drawn[name];
      cairo_set_source_rgb(cr, 1, 0, 0);
      cairo_paint(cr);
    });
  }
  // Whether asking for it draws it (it was not kept).
  bool drawsAgain(const std::string& name) {
    int before = drawn[name];
    ask(name);
    return drawn[name] > before;
  }
};

}  // namespace

TEST(RenderCache, PicturesPastTheBoundLetTheOneDrawnLongestAgoGo) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Pictures p;
  const int fits = int(RenderCache::kPictureBytes / kPictureBytes);
  ASSERT_GE(fits, 3);
  for (int i = 0; i < fits; ++i) ASSERT_NE(p.ask("p" + std::to_string(i)), nullptr);
  EXPECT_EQ(p.cache.pictureBytes(), std::size_t(fits) * kPictureBytes);
  // Drawing the oldest again makes it the newest: p1 is now the oldest.
  EXPECT_FALSE(p.drawsAgain("p0"));

  p.ask("past the bound");
  EXPECT_LE(p.cache.pictureBytes(), RenderCache::kPictureBytes);
  EXPECT_EQ(p.cache.cachedPictures(), std::size_t(fits));
  EXPECT_FALSE(p.drawsAgain("p0")) << "drawn lately, kept";
  EXPECT_FALSE(p.drawsAgain("past the bound"));
  EXPECT_FALSE(p.drawsAgain("p2"));
  EXPECT_TRUE(p.drawsAgain("p1")) << "the oldest went";
  EXPECT_LE(p.cache.pictureBytes(), RenderCache::kPictureBytes);
}

TEST(RenderCache, LeavingAViewDropsThePicturesItAloneDrew) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Pictures p;
  p.ask("left view");
  p.ask("both views");
  // The blurred layer of an artwork the left view showed.
  const Image art = *Image::fromArgb(8, 8, std::vector<std::uint32_t>(64, 0xff2040a0u));
  ASSERT_NE(p.cache.blurredLayer(art, 40, 40, ContentMode::fill, 0, 3, 9), nullptr);
  const std::size_t blurs = p.cache.blurredLayersMade();

  p.cache.markPictures();  // another view shows
  p.ask("both views");
  p.ask("new view");
  const std::size_t freed = p.cache.dropPicturesNotDrawnSinceMark();
  EXPECT_EQ(freed, kPictureBytes + std::size_t(58 * 4) * 58);
  EXPECT_EQ(p.cache.pictureBytes(), 2 * kPictureBytes);

  EXPECT_FALSE(p.drawsAgain("both views"));
  EXPECT_FALSE(p.drawsAgain("new view"));
  EXPECT_TRUE(p.drawsAgain("left view"));
  p.cache.blurredLayer(art, 40, 40, ContentMode::fill, 0, 3, 9);
  EXPECT_EQ(p.cache.blurredLayersMade(), blurs + 1) << "the blurred layer went too";

  // A second drop with nothing left over frees nothing.
  EXPECT_EQ(p.cache.dropPicturesNotDrawnSinceMark(), 0u);
}

// What the painter lays down from a kept picture is the drawing, before and
// after the picture was let go and drawn again.
TEST(RenderCache, APictureDrawnAgainAfterADropLooksTheSame) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  RenderCache cache;
  auto frame = [&] {
    Bitmap b({40, 40}, 2);
    renderRegion(b, {{0, 0, 40, 40}}, [&](Painter& main) {
      Painter p(main.cairo(), cache);
      p.cached("glow", {5, 5, 30, 30}, [](Painter& q) { q.fill(Path::ellipse({5, 5, 30, 30}), Color::rgb(0.2, 0.6, 1)); });
    });
    return b;
  };
  Bitmap before = frame();
  cache.markPictures();
  ASSERT_GT(cache.dropPicturesNotDrawnSinceMark(), 0u);
  ASSERT_EQ(cache.cachedPictures(), 0u);
  Bitmap after = frame();
  EXPECT_EQ(cache.cachedPictures(), 1u);
  for (int y = 0; y < before.height(); y += 3)
    for (int x = 0; x < before.width(); x += 3) ASSERT_EQ(before.pixel(x, y), after.pixel(x, y)) << x << "," << y;
  EXPECT_EQ(before.at({20, 20}).b, 255) << "the glow is drawn at all";
}

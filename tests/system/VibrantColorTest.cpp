/*
 * Paints synthetic covers pixel by pixel from a function of x and y, wraps each as an ArtworkImage
 * and compares the colour vibrantColor picks with the expected one, or with none. The cases pin
 * down the sampling grid, the scan order, the scoring and which pixels are passed over. The steps
 * named here, 6 for 100 px and 100 for 1600 px, match side / 16 rounded down.
 */
#include "system/SystemData.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <functional>

namespace brim {
namespace {

struct Rgba {
  // Opaque by default, so only the transparency case spells out an alpha.
  int r, g, b, a = 255;
};

std::shared_ptr<const ArtworkImage> image(int w, int h, const std::function<Rgba(int, int)>& at) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  guchar* px = gdk_pixbuf_get_pixels(p);
  int stride = gdk_pixbuf_get_rowstride(p);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto c = at(x, y);
      // Rows are found by the stride, which may exceed w * 4 because of padding.
      guchar* q = px + y * stride + x * 4;
      q[0] = static_cast<guchar>(c.r);
      q[1] = static_cast<guchar>(c.g);
      q[2] = static_cast<guchar>(c.b);
      q[3] = static_cast<guchar>(c.a);
    }
  return ArtworkImage::adopt(p);
}

SrgbColor rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }

TEST(VibrantColor, Samples) {
  struct Case {
    const char* name;
    int w, h;
    std::function<Rgba(int, int)> at;
    std::optional<SrgbColor> expected;
  };
  const Case cases[] = {
      {"all dark", 40, 40, [](int, int) { return Rgba{60, 0, 0}; }, std::nullopt},
      {"one saturated sample", 32, 32,
       [](int x, int y) { return x == 4 && y == 6 ? Rgba{200, 100, 50} : Rgba{0, 0, 0}; }, rgb(200, 100, 50)},
      {"grey among black", 32, 32, [](int x, int) { return x % 4 == 0 ? Rgba{128, 128, 128} : Rgba{0, 0, 0}; },
       rgb(128, 128, 128)},
      {"higher score wins", 16, 16,
       [](int x, int y) {
         // The score matches the largest channel minus the smallest: 200 - 50 = 150, and 0 for the
         // grey around it.
         if (x == 1 && y == 1) return Rgba{200, 100, 50};  // score 150
         if (x == 3 && y == 3) return Rgba{250, 0, 0};     // score 250
         return Rgba{100, 100, 100};
       },
       rgb(250, 0, 0)},
      {"ties keep the first in scan order (columns first)", 16, 16,
       [](int x, int y) {
         // Both score 200; column 2 is scanned before column 5, so green wins although its row is
         // lower down.
         if (x == 2 && y == 9) return Rgba{0, 200, 0};
         if (x == 5 && y == 0) return Rgba{200, 0, 0};
         return Rgba{0, 0, 0};
       },
       rgb(0, 200, 0)},
      {"100 px steps by 6: column 96 is read, 97 is not", 100, 100,
       [](int x, int y) {
         // 97 is no multiple of 6, so this stronger red must go unseen, while 96 = 16 * 6 is read.
         if (x == 97 && y == 0) return Rgba{255, 0, 0};
         if (x == 96 && y == 96) return Rgba{0, 0, 200};
         return Rgba{0, 0, 0};
       },
       rgb(0, 0, 200)},
      {"transparent pixels have no colour", 16, 16,
       [](int x, int) { return x == 0 ? Rgba{255, 0, 0, 0} : Rgba{90, 90, 90}; }, rgb(90, 90, 90)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = image(c.w, c.h, c.at);
    // Stops the whole test before a null image is dereferenced below.
    ASSERT_TRUE(img);
    EXPECT_EQ(SystemData::vibrantColor(*img), c.expected);
  }
}

TEST(VibrantColor, LargeCoverStepsBy100) {
  // 1600 px: samples at multiples of 100 only.
  auto img = image(1600, 1600, [](int x, int y) {
    // 150 falls between samples 100 and 200; 1500 is the last one inside the image.
    if (x == 150 && y == 150) return Rgba{255, 0, 0};
    if (x == 1500 && y == 1500) return Rgba{0, 0, 120};
    return Rgba{0, 0, 0};
  });
  EXPECT_EQ(SystemData::vibrantColor(*img), rgb(0, 0, 120));
}

}  // namespace
}  // namespace brim

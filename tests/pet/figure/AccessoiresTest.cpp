// The accessories drawn alone at w = 200 (h = 184), probed where their
// pieces must be.
#include "pet/figure/Accessoires.h"

#include "pet/figure/Boule.h"
#include "ui/Bitmap.h"
#include "ui/Painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace brim;
using namespace brim::ui;

namespace {

constexpr double kW = 200, kH = 184;
constexpr Point kOrigin{150, 130};

Bitmap draw(const std::function<void(Painter&)>& fn, double scale = 2) {
  return renderOffscreen({300, 300}, scale, [&](Painter& p) {
    auto at = p.translate(kOrigin.x, kOrigin.y);
    fn(p);
  });
}

Rgba8 at(const Bitmap& b, Point offset) { return b.at({kOrigin.x + offset.x, kOrigin.y + offset.y}); }

bool near(Rgba8 p, Color c) {
  auto close = [](int v, double want) { return std::abs(v - int(std::lround(want * 255))) <= 6; };
  return p.a > 245 && close(p.r, c.red) && close(p.g, c.green) && close(p.b, c.blue);
}

bool pink(Rgba8 p) { return p.a > 200 && p.r > 230 && p.g < 160; }

}  // namespace

TEST(Accessoires, CrownFlowersTakeTheirPaletteByIndex) {
  Bitmap b = draw([](Painter& p) { Accessoires::couronne(p, kW, kH); });
  const Color lilac = Color::rgb(0.75, 0.62, 0.95);
  struct Flower {
    Color petals, centre;
  };
  const Flower flowers[] = {
      {Boule::cheek, Accessoires::jaune}, {Accessoires::jaune, Color::white()}, {Color::white(), Accessoires::jaune},
      {lilac, Accessoires::jaune},        {Boule::cheek, Color::white()},       {Accessoires::jaune, Accessoires::jaune},
      {Color::white(), Accessoires::jaune},
  };
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    double t = (i - 3) * 0.12;
    Point centre{kW * t, -0.44 * kH + 0.3 * kW * std::fabs(t)};
    EXPECT_TRUE(near(at(b, centre), flowers[i].centre));
    // The first petal points straight up.
    EXPECT_TRUE(near(at(b, {centre.x, centre.y - 0.04 * kW}), flowers[i].petals));
  }
  // The middle flower is the highest.
  EXPECT_EQ(at(b, {0, -0.44 * kH - 0.09 * kW}).a, 0);
}

TEST(Accessoires, BowWingsPointAwayFromTheKnot) {
  Bitmap b = draw([](Painter& p) { Accessoires::noeud(p, kW, kH); });
  const double y = 0.34 * kH;  // moved down
  for (int side : {-1, 1}) {
    SCOPED_TRACE(side);
    // Full height next to the knot, a point at the outer end.
    EXPECT_TRUE(pink(at(b, {side * 3.0, y + 10})));
    EXPECT_TRUE(pink(at(b, {side * 3.0, y - 10})));
    EXPECT_TRUE(pink(at(b, {side * 0.11 * kW, y})));
    EXPECT_FALSE(pink(at(b, {side * 0.10 * kW, y + 8})));
    EXPECT_EQ(at(b, {side * 0.125 * kW, y}).a, 0);
  }
}

TEST(Accessoires, GlassesBridgeStopsShortOfTheLenses) {
  // 4 pixels a point: the gap between bridge and lens is 1 point at w = 200.
  Bitmap b = draw([](Painter& p) { Accessoires::lunettes(p, kW); }, 4);
  const double y = -0.08 * kW;
  for (int side : {-1, 1}) {
    SCOPED_TRACE(side);
    EXPECT_GT(at(b, {side * 7.4, y}).a, 200);   // bridge
    EXPECT_LT(at(b, {side * 8.5, y}).a, 40);    // the gap
    EXPECT_GT(at(b, {side * 10.5, y}).a, 200);  // the lens's rim
    EXPECT_LT(at(b, {side * 0.17 * kW, -0.07 * kW}).a, 80);  // the lens itself, nearly clear
  }
}

TEST(Accessoires, ThermometerBulbHangsLowOnTheLeft) {
  Bitmap b = draw([](Painter& p) { Accessoires::rhume(p, kW); });
  const Point c{0.18 * kW, 0.13 * kW};
  const double a = -20 * M_PI / 180;
  auto along = [&](double x) { return Point{c.x + x * std::cos(a), c.y + x * std::sin(a)}; };
  EXPECT_TRUE(near(at(b, along(-0.095 * kW)), Accessoires::rouge));
  EXPECT_GT(along(-0.095 * kW).y, along(0.09 * kW).y);  // the bulb end is the lower one
  Rgba8 tube = at(b, along(0.09 * kW));
  EXPECT_GT(tube.a, 245);
  EXPECT_GT(tube.r, 240);
  EXPECT_GT(tube.b, 240);
  // The nose, just below the face's centre.
  EXPECT_TRUE(at(b, {0, 0.02 * kW}).r > 200 && at(b, {0, 0.02 * kW}).g < 140);
}

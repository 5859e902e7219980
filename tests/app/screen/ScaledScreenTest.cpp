// The program at twice the scale (GDK_SCALE=2) on the 1728 × 1117 screen,
// that is 864 × 558 points: shorter than the permission page's island with
// the panel's usual 0.76 of the screen.
#include "ScreenFixture.h"
#include "support/BuildPaths.h"

#include <algorithm>
#include <optional>
#include <sstream>

using namespace brim::test;

namespace {

constexpr int kScale = 2;
constexpr int kPage = 480;  // the page's island, points square
constexpr int kCorner = 28;  // the open island's corner radius, points

bool grey(Rgb c) {
  return c.r >= 40 && c.r <= 160 && std::abs(c.r - c.g) < 10 && std::abs(c.g - c.b) < 10;
}

// White at 10 % on black: the disabled "Commencer" capsule.
bool faint(Rgb c) {
  return c.r >= 16 && c.r <= 36 && std::abs(c.r - c.g) < 4 && std::abs(c.g - c.b) < 4;
}

// The bounds the program last cut its window to, in points: "shape X Y W H".
std::optional<std::vector<double>> lastShape(const Program& p) {
  std::optional<std::vector<double>> out;
  for (const Trace& t : traces(p)) {
    if (t.what.rfind("shape ", 0) != 0) continue;
    std::istringstream words(t.what.substr(6));
    std::vector<double> v(4);
    if (words >> v[0] >> v[1] >> v[2] >> v[3]) out = v;
  }
  return out;
}

// The program drew the tagged view at full opacity in some frame.
bool drawnWhole(const Program& p, const std::string& tag) {
  for (const Trace& t : traces(p))
    if (t.what.rfind("vue " + tag + " 1.00", 0) == 0) return true;
  return false;
}

}  // namespace

using ScaledScreen = ScreenFixture;

// The page is whole on the screen: its rounded bottom and its way past,
// "Passer", are drawn, not cut at the panel's or the screen's edge.
TEST_F(ScaledScreen, ThePermissionPageIsWholeOnTheScreen) {
  // The accessibility switch off: a permission is missing and the page shows.
  run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
       "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<false>"});
  Program brimlet(brim::paths::kBrimlet, env({{"GDK_SCALE", "2"}, {"BRIMLET_TRACE", "shape,onboarding.skip"}}));
  ASSERT_TRUE(eventually(programWindowUp));
  pointer(kMidX, 10);
  // The page's bottom edge: the lowest black pixel under the middle.
  auto bottomOf = [](const Shot& s) {
    int y = 1116;
    while (y > 0 && !s.at(kMidX, y).black()) --y;
    return y;
  };
  ASSERT_TRUE(eventually([&] { return bottomOf(Shot()) > 0; })) << "the island never showed";
  // Held open from beside the rows, off every button.
  pointer(kMidX - 400, 600);
  ASSERT_TRUE(settles([&] { return bottomOf(Shot()); }));
  ASSERT_TRUE(eventually([&] { return drawnWhole(brimlet, "onboarding.skip"); })) << "the program never drew \"Passer\"";

  // The window is cut to the whole page at its usual 480 points square:
  // the screen has room for it.
  auto shape = lastShape(brimlet);
  ASSERT_TRUE(shape.has_value());
  EXPECT_NEAR((*shape)[2], kPage, 1);
  EXPECT_NEAR((*shape)[3], kPage, 1);

  Shot shot;
  shot.save("scaled-permissions.png");
  const int bottom = bottomOf(shot);
  EXPECT_NEAR(bottom, kPage * kScale - 1, 3) << "the page's foot is cut";
  EXPECT_TRUE(shot.at(kMidX, 2).black()) << "hangs from the screen's top";

  // Its sides, above the corners, and the corners rounded below.
  const int above = bottom - kCorner * kScale - 10;
  int left = 0, right = 1727;
  while (left < kMidX && !shot.at(left, above).black()) ++left;
  while (right > kMidX && !shot.at(right, above).black()) --right;
  EXPECT_NEAR(right - left + 1, kPage * kScale, 4);
  EXPECT_NEAR((left + right) / 2.0, kMidX, 3);
  for (int x : {left + 2, right - 2}) EXPECT_EQ(shot.at(x, bottom - 2), kDesktop) << "a rounded corner at x " << x;
  for (int x : {left + kCorner * kScale, right - kCorner * kScale}) EXPECT_TRUE(shot.at(x, bottom - 2).black()) << x;

  // "Passer", grey and underlined, between the "Commencer" capsule (its
  // faint fill beside its text) and the page's foot.
  int capsule = bottom;
  while (capsule > bottom - 200 && !faint(shot.at(kMidX - 140, capsule))) --capsule;
  ASSERT_GT(capsule, bottom - 200) << "no \"Commencer\" above the page's foot";
  int text = 0;
  for (int y = capsule + 1; y < bottom; ++y)
    for (int x = kMidX - 60; x <= kMidX + 60; ++x) text += grey(shot.at(x, y));
  EXPECT_GE(text, 60) << "no \"Passer\" below \"Commencer\"";
}

// At twice the scale too, the screen's top row (a device pixel, half a
// point) is in the hot zone: the home opens, 480 × 160 points.
TEST_F(ScaledScreen, TheTopRowOpensTheIsland) {
  Program brimlet(brim::paths::kBrimlet, env({{"GDK_SCALE", "2"}}));
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  pointer(kMidX, 0);
  EXPECT_TRUE(eventually([] {
    Shot s;
    return s.at(kMidX - 478, 4).black() && s.at(kMidX + 478, 4).black() && s.at(kMidX, 316).black();
  })) << "the top row did not open the island";
  Shot().save("scaled-top-row.png");
}

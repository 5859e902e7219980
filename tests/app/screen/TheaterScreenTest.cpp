// The watched cast at the theater size, looked at pixel by pixel: its round
// bottom corners are the island's own (antialiased under a compositor, cut
// to the pixels whose centre is inside without one), and its straight
// edges are the video's to their last pixel, with no line of the island's
// black along them. The video is a plain white window that a stand-in web
// host puts where the page's would go.
#include "ScreenFixture.h"
#include "app/LaunchGeometry.h"
#include "island/kit/IslandShape.h"
#include "support/BuildPaths.h"
#include "ui/Bitmap.h"
#include "ui/Painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace brim::test;

namespace {

constexpr int kTheaterScreenW = 1728, kTheaterScreenH = 1117;  // the test's X screen, in pixels
constexpr double kTheaterCorner = 28;                           // the open island's corner radius, points

bool white(Rgb p) { return p.r > 250 && p.g > 250 && p.b > 250; }

// Where the island stands at the theater size, in points: the panel hangs
// centred from the top of the screen, and the island is centred in it, its
// edges on the nearest whole points while the video shows. GDK gives the
// screen in whole points, and the window whole points to start at and to
// span.
brim::Rect theaterIsland(int scale) {
  brim::ScreenInfo screen;
  screen.frame = {0, 0, double(kTheaterScreenW / scale), double(kTheaterScreenH / scale)};
  const brim::LaunchGeometry g = brim::LaunchGeometry::compute(screen);
  const double panel = std::floor(g.panel.width);
  const double margin = std::round((panel - g.theaterSize.width) / 2);
  return {std::floor(g.panel.x) + margin, 0, panel - 2 * margin, std::round(g.theaterSize.height)};
}

// How much of each pixel a shape covers, 0 to 255, on the screen at a scale.
brim::ui::Bitmap coverage(const brim::ui::Path& path, int scale) {
  return brim::ui::renderOffscreen({double(kTheaterScreenW) / scale, double(kTheaterScreenH) / scale}, scale,
                                   [&](brim::ui::Painter& p) { p.fill(path, brim::ui::Color::black()); });
}

// What the two round bottom corners show, pixel by pixel: the first pixel
// that is not as it should be (empty when none is), and how many show the
// island's edge in between the video and the desktop.
struct CornersLook {
  std::string fault;
  int graded = 0;
};
CornersLook cornersLook(const Shot& shot, brim::Rect island, int scale, bool composited) {
  const double k = scale, left = island.minX() * k, right = island.maxX() * k, bottom = island.maxY() * k;
  const double radius = kTheaterCorner * k;
  const brim::ui::Path outline = brim::IslandShape{kTheaterCorner}.path(island);
  const brim::ui::Bitmap covered = coverage(outline, scale), edges = coverage(brim::ui::Path::rect(island), scale);
  CornersLook look;
  auto fault = [&](int x, int y, const Rgb& got, const std::string& what) {
    std::ostringstream out;
    out << x << "," << y << " " << got << ": " << what;
    look.fault = out.str();
  };
  for (double x0 : {left, right - radius - 2})
    for (int y = int(bottom - radius - 2); y <= int(bottom) + 2; ++y)
      for (int x = int(x0); x < int(x0 + radius + 2); ++x) {
        const Rgb got = shot.at(x, y);
        const double c = covered.pixel(x, y).a / 255.0;
        if (composited) {
          // Where the corner's curve passes (it takes more of the pixel than
          // the rectangle's straight edges do), the video never reaches a
          // pixel the outline covers less than half of; elsewhere the
          // island's black shows over the desktop, as opaque as the outline
          // covers the pixel.
          if (!(covered.pixel(x, y).a + 25 < edges.pixel(x, y).a)) continue;
          if (white(got)) {
            if (c < 0.5) fault(x, y, got, "the video reaches out of the corner, coverage " + std::to_string(c));
          } else {
            const double a = std::clamp(1 - got.b / 160.0, 0.0, 1.0);
            if (std::abs(a - c) > 0.2 || std::abs(got.r - 48 * (1 - a)) > 4 || std::abs(got.g - 96 * (1 - a)) > 4)
              fault(x, y, got, "not the island's black at coverage " + std::to_string(c));
            look.graded += a > 0.1 && a < 0.9;
          }
        } else {
          // Without a compositor, as the island is cut: a pixel of the video
          // where its point's centre lies inside the outline (a centre that
          // lies on it, give or take a flattening of the curve, may go
          // either way), the desktop elsewhere.
          const brim::Point centre{std::floor(x / k) + 0.5, std::floor(y / k) + 0.5};
          int inside = 0;
          for (double dx : {-0.2, 0.2})
            for (double dy : {-0.2, 0.2}) inside += outline.contains({centre.x + dx, centre.y + dy});
          if (inside == 4 && !white(got)) fault(x, y, got, "not the video, inside the outline");
          if (inside == 0 && !(got == kDesktop)) fault(x, y, got, "not the desktop, outside the outline");
        }
        if (!look.fault.empty()) return look;
      }
  return look;
}

// The program watching a cast on its cast tab, then in theater mode, settled.
void openTheater(int scale, const std::function<std::string()>& shape) {
  ScreenFixture::pointer(kMidX, 10);
  ASSERT_TRUE(eventually([&] { return Shot().at(kMidX, 60 * scale).black(); })) << "the island never opened";
  // Clicked once it has settled open.
  ASSERT_TRUE(settles([] {
    Shot s;
    int bottom = 0;
    while (bottom < kTheaterScreenH - 1 && !(s.at(kMidX, bottom + 1) == kDesktop)) ++bottom;
    return bottom;
  })) << "the island never settled open";
  // The cast tab's button, in the tab bar's trailing group.
  ScreenFixture::pointer(kMidX + 177 * scale, 24 * scale);
  run({"xdotool", "click", "1"});
  if (!eventually([&] { return white(Shot().at(kMidX, 100 * scale)); })) {
    Shot().save("no-video.png");
    FAIL() << "the video never showed";
  }
  ASSERT_TRUE(settles([&] {
    Shot s;
    int right = kMidX;
    while (right < kTheaterScreenW - 1 && white(s.at(right + 1, 50 * scale))) ++right;
    return right;
  })) << "the video never settled on the tab";
  // The theater button, left of the close button in the video's top trailing corner.
  ScreenFixture::pointer(kMidX + (240 - 14 - 15 - 38) * scale, 29 * scale);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually([&] { return white(Shot().at(kMidX, 600)); })) << "no theater:\n" << shape();
  // Settled once its bottom edge and its right edge stay put.
  ASSERT_TRUE(settles([] {
    Shot s;
    int bottom = 0, right = kMidX;
    while (bottom < kTheaterScreenH - 1 && !(s.at(kMidX, bottom + 1) == kDesktop)) ++bottom;
    while (right < kTheaterScreenW - 1 && !(s.at(right + 1, 400) == kDesktop)) ++right;
    return bottom * kTheaterScreenW + right;
  })) << "the theater never settled";
}

std::string theaterWindowShape() { return run({"xwininfo", "-shape", "-name", "Brimlet"}); }

// The program, its cast page served by the stand-in web host.
std::map<std::string, std::string> withPlainVideo(ScreenFixture& f, int scale) {
  namespace fs = std::filesystem;
  f.writeSettings({{"vey.system.castURL", "http://127.0.0.1:9"}});
  return f.env({{"GDK_SCALE", std::to_string(scale)}, {"BRIMLET_WEBHOST", brim::paths::kPlainVideoHost}});
}

struct Theater : ScreenFixture, ::testing::WithParamInterface<std::tuple<int, bool>> {
  int scale = std::get<0>(GetParam());
  bool composited = std::get<1>(GetParam());
  Theater() { startsCompositor = composited; }
};

struct TheaterBare : ScreenFixture {
  TheaterBare() { startsCompositor = false; }
};

}  // namespace

TEST_P(Theater, RoundCornersAreTheIslandsAndStraightEdgesTheVideos) {
  ASSERT_TRUE(eventually([&] { return bool(gdk_screen_is_composited(gdk_screen_get_default())) == composited; }));
  Program brimlet(brim::paths::kBrimlet, withPlainVideo(*this, scale));
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  openTheater(scale, theaterWindowShape);
  if (HasFatalFailure()) return;

  const brim::Rect at = theaterIsland(scale);
  const double k = scale;
  const double left = at.minX() * k, right = at.maxX() * k, bottom = at.maxY() * k, radius = kTheaterCorner * k;
  Shot shot;
  shot.save("theater.png");
  if (const char* dir = std::getenv("BRIMLET_TEST_RENDERS"))
    cairo_surface_write_to_png(
        shot.s, (std::string(dir) + "/theater-" + std::to_string(scale) + (composited ? "-composited" : "-bare") + ".png").c_str());
  // The island stands where it should: its left edge at a mid height.
  int firstLeft = 0;
  while (firstLeft < kMidX && shot.at(firstLeft, int(bottom / 2)) == kDesktop) ++firstLeft;
  ASSERT_EQ(firstLeft, int(left)) << theaterWindowShape();

  const CornersLook corners = cornersLook(shot, at, scale, composited);
  EXPECT_EQ(corners.fault, "");
  // Antialiased, not cut to whole pixels: pixels in between all along the curves.
  if (composited) EXPECT_GT(corners.graded, 40 * scale) << "no antialiased pixel along the corners";

  // The straight edges, on whole points: from outside in, the first pixel
  // of the island is the video's, never a line of the island's black.
  for (int x = int(left + radius + 4); x < int(right - radius - 4); ++x) {
    int y = int(bottom) + 3;
    while (y > 0 && shot.at(x, y) == kDesktop) --y;
    ASSERT_TRUE(white(shot.at(x, y))) << "bottom edge at " << x << "," << y << ": " << shot.at(x, y);
    ASSERT_EQ(y, int(bottom) - 1) << x;
  }
  for (int y = int(2 * k); y < int(bottom - radius - 4); ++y) {
    int x = int(left) - 3;
    while (x < kMidX && shot.at(x, y) == kDesktop) ++x;
    ASSERT_TRUE(white(shot.at(x, y))) << "left edge at " << x << "," << y << ": " << shot.at(x, y);
    ASSERT_EQ(x, int(left)) << y;
    x = int(right) + 3;
    while (x > kMidX && shot.at(x, y) == kDesktop) --x;
    ASSERT_TRUE(white(shot.at(x, y))) << "right edge at " << x << "," << y << ": " << shot.at(x, y);
    ASSERT_EQ(x, int(right) - 1) << y;
  }
}

INSTANTIATE_TEST_SUITE_P(ScalesAndCompositors, Theater, ::testing::Combine(::testing::Values(1, 2), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           return "Scale" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Composited" : "Bare");
                         });

// A compositor that starts while the theater shows: its corners become
// antialiased ones; stopped again, they are cut to whole pixels again.
TEST_F(TheaterBare, ACompositorComingOrGoingIsFollowedAtTheCorners) {
  Program brimlet(brim::paths::kBrimlet, withPlainVideo(*this, 1));
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  openTheater(1, theaterWindowShape);
  if (HasFatalFailure()) return;
  const brim::Rect at = theaterIsland(1);
  ASSERT_EQ(cornersLook(Shot(), at, 1, false).fault, "");
  startCompositor();
  ASSERT_TRUE(eventually([] { return gdk_screen_is_composited(gdk_screen_get_default()); }));
  EXPECT_TRUE(eventually([&] {
    const CornersLook look = cornersLook(Shot(), at, 1, true);
    return look.fault.empty() && look.graded > 40;
  })) << cornersLook(Shot(), at, 1, true).fault;
  stopCompositor();
  ASSERT_TRUE(eventually([] { return !gdk_screen_is_composited(gdk_screen_get_default()); }));
  EXPECT_TRUE(eventually([&] { return cornersLook(Shot(), at, 1, false).fault.empty(); }))
      << cornersLook(Shot(), at, 1, false).fault;
}

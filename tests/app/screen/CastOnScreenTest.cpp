// The cast page's web view in the island window: an invisible speck at rest,
// the whole island while this machine watches a cast on the cast tab. Where
// brimlet-webhost is built the page runs there, in a window of the host's
// own that moves into the island's.
#include "ScreenFixture.h"
#include "platform/WebHostView.h"
#include "support/TestHttpServer.h"
#include "support/BuildPaths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace brim::test;

namespace {

// The cast buttons' centres (30-point circles 14 points in from the island's
// top trailing corner, the island 480 wide).
constexpr int kCloseX = kMidX + 240 - 14 - 15;
constexpr int kButtonY = 14 + 15;

bool red(Rgb p) { return p.r > 200 && p.g < 80 && p.b < 80; }
bool white(Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; }

// The brimlet-webhost processes whose parent is pid.
std::size_t hostsOf(const std::string& pid) { return childrenNamed(std::stoi(pid), "brimlet-webhost").size(); }

// Some pixel of the glyph drawn within 8 pixels of (x, y) is white.
bool glyphAt(const Shot& shot, int x, int y) {
  for (int j = -8; j <= 8; ++j)
    for (int i = -8; i <= 8; ++i)
      if (white(shot.at(x + i, y + j))) return true;
  return false;
}

}  // namespace

using CastOnScreen = ScreenFixture;

TEST_F(CastOnScreen, TheWatchedScreenFillsTheIslandOnlyOnTheCastTab) {
  namespace fs = std::filesystem;
  // The page is served from this process: it answers while the test waits
  // (eventually() turns the main loop), and it shows when the program asks.
  brim::TestHttpServer site;
  site.reply("GET", "/brimlet-cast-bridge.html",
             {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = kLiveCastPage});
  writeSettings({{"vey.system.castURL", "http://127.0.0.1:" + std::to_string(site.port())}});

  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  const bool hosted = brim::WebHostView::available();
  const std::string pid = g_subprocess_get_identifier(brimlet.proc);
  auto pageAsked = [&] {
    auto got = site.received();
    return std::any_of(got.begin(), got.end(), [](const auto& r) { return r.path == "/brimlet-cast-bridge.html"; });
  };
  // At rest nothing shows, the page's speck included, whenever we look; and
  // the page waits for the cast tab.
  eventually([] { return false; }, 2);
  EXPECT_FALSE(pageAsked()) << "the cast page loaded before anyone asked for a cast";
  EXPECT_EQ(hostsOf(pid), 0u) << "the web host started before anyone asked for a cast";
  const Rgb bg = kDesktop;
  {
    Shot shot;
    shot.save("cast-rest.png");
    for (int y = 0; y < 60; ++y)
      for (int x = kMidX - 120; x < kMidX + 120; ++x) ASSERT_EQ(shot.at(x, y), bg) << x << "," << y;
  }

  // Open the island: the home tab shows no video.
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([&] { return Shot().at(kMidX, 100).black(); }));
  EXPECT_FALSE(red(Shot().at(kMidX, 100)));

  // The cast tab's button sits in the tab bar's trailing group (the video
  // icon left of the music note): click it.
  pointer(kMidX + 177, 24);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually(pageAsked)) << "the cast tab never asked for the cast page";
  ASSERT_TRUE(eventually([&] { return red(Shot().at(kMidX, 100)); })) << "the video never showed";
  if (hosted) {
    EXPECT_EQ(hostsOf(pid), 1u) << "the page runs elsewhere than in the web host";
  }
  // The island has settled at its size when its bottom edge stays put.
  ASSERT_TRUE(settles([] {
    Shot shot;
    int bottom = 0;
    while (bottom < 1000 && red(shot.at(kMidX, bottom + 1))) ++bottom;
    return bottom;
  })) << "the watched screen never settled";
  {
    Shot shot;
    shot.save("cast-watching.png");
    // The video covers the island (480 wide), clipped to its outline.
    EXPECT_TRUE(red(shot.at(kMidX - 200, 80)));
    EXPECT_TRUE(red(shot.at(kMidX + 150, 120)));
    // The other pages' faded specks, at the top centre, cover none of it.
    EXPECT_TRUE(red(shot.at(kMidX, 0)));
    EXPECT_EQ(shot.at(kMidX - 245, 80), bg);
    // Its bottom corners are the island's round ones (radius 28).
    int bottom = 0;
    while (bottom < 1000 && red(shot.at(kMidX, bottom + 1))) ++bottom;
    EXPECT_GT(bottom, 150);
    EXPECT_TRUE(red(shot.at(kMidX - 239, bottom - 30)));
    EXPECT_EQ(shot.at(kMidX - 239, bottom - 1), bg);
    EXPECT_EQ(shot.at(kMidX + 239, bottom - 1), bg);
    // The two buttons' dark circles over the video, in its top trailing
    // corner, with their white symbols: the page's video shows neither.
    for (int cx : {kCloseX, kCloseX - 38}) {
      Rgb circle = shot.at(cx - 10, kButtonY);
      EXPECT_LT(circle.r, 150) << cx;
      // Over WebKit's video the circle is see-through; the host's window
      // cannot be seen through, the island's black is under it there.
      if (hosted)
        EXPECT_TRUE(circle.black()) << cx;
      else
        EXPECT_GT(circle.r, 60) << cx;
      EXPECT_TRUE(glyphAt(shot, cx, kButtonY)) << cx;
      // Around the circles the video shows.
      EXPECT_TRUE(red(shot.at(cx - 14, kButtonY - 14))) << cx;
      EXPECT_TRUE(red(shot.at(cx, kButtonY + 17))) << cx;
    }
  }

  // The theater button makes the island the theater size; the video follows.
  pointer(kCloseX - 38, kButtonY);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually([&] { return red(Shot().at(kMidX, 500)); })) << "no theater";
  ASSERT_TRUE(settles([] {
    Shot shot;
    int r = kMidX;
    while (r < 1727 && red(shot.at(r + 1, 300))) ++r;
    return r;
  })) << "the theater never settled";
  int right = kMidX;
  {
    Shot shot;
    shot.save("cast-theater.png");
    while (right < 1727 && red(shot.at(right + 1, 300))) ++right;
  }
  EXPECT_GT(right, kMidX + 400);
  {
    // The buttons follow the theater's corner, still over the video.
    Shot shot;
    for (int cx : {right - 14 - 15, right - 14 - 15 - 38}) {
      EXPECT_FALSE(red(shot.at(cx - 10, kButtonY))) << cx;
      EXPECT_TRUE(glyphAt(shot, cx, kButtonY)) << cx;
    }
    // The theater's bottom corners are the island's round ones.
    int bottom = 0;
    while (bottom < 1000 && red(shot.at(kMidX, bottom + 1))) ++bottom;
    EXPECT_EQ(shot.at(right, bottom), kDesktop);
    EXPECT_TRUE(red(shot.at(right - 30, bottom - 1)));
  }
  pointer(right - 14 - 15, kButtonY);  // the close button, now at the theater size's corner
  run({"xdotool", "click", "1"});
  // Closed: the video goes and the island is on the home tab (the reloaded
  // test page says it is live again, which shows nothing off the cast tab).
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([&] {
    Shot s;
    return s.at(kMidX, 100).black() && !red(s.at(kMidX, 20)) && s.at(kMidX, 500) == kDesktop;
  }));
  Shot().save("cast-closed.png");

  // Away: the island collapses and the video shrinks back to its speck.
  pointer(kMidX, 600);
  EXPECT_TRUE(eventually([&] { return Shot().at(kMidX, 100) == bg && Shot().at(kMidX, 5) == bg; }));
  Shot after;
  after.save("cast-after.png");
  for (int x = kMidX - 120; x < kMidX + 120; x += 3) EXPECT_FALSE(red(after.at(x, 2))) << x;
}

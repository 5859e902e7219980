// The island's window through the orders of events that once left it cut
// to nothing: Esc while hovering without a compositor, and a compositor
// stopped or started while the program runs.
#include "ScreenFixture.h"
#include "support/BuildPaths.h"

using namespace brim::test;

namespace {

constexpr int kMidX = 864;

bool islandOpen() { return Shot().at(kMidX, 100).black(); }
bool islandClosed() {
  Shot s;
  return s.at(kMidX, 100) == kDesktop && s.at(kMidX, 5) == kDesktop;
}
std::string shapeOfTheWindow() { return run({"xwininfo", "-shape", "-name", "Brimlet"}); }
// The open home's outline, once its springs have settled.
bool shapedOpen() { return shapeOfTheWindow().find("extents:  480x160+420+0") != std::string::npos; }
bool composited() { return gdk_screen_is_composited(gdk_screen_get_default()); }

// Seconds from a hover until the island shows open.
double hoverOpens() {
  const auto start = std::chrono::steady_clock::now();
  ScreenFixture::pointer(kMidX, 10);
  if (!eventually(islandOpen)) return kPeerWait;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct WindowShape : ScreenFixture {
  WindowShape() { startsCompositor = false; }
};

}  // namespace

TEST_F(WindowShape, EscWhileHoveringWithoutACompositorLeavesTheIslandOpenable) {
  ASSERT_FALSE(composited());
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    ASSERT_LT(hoverOpens(), kPeerWait) << shapeOfTheWindow();
    run({"xdotool", "key", "Escape"});
    // Still under the pointer, the island opens again at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pointer(kMidX, 600);
    ASSERT_TRUE(eventually(islandClosed));
    ASSERT_TRUE(eventually([] { return shapeOfTheWindow().find("extents:  0x0+0+0") != std::string::npos; }))
        << shapeOfTheWindow();
    const double opened = hoverOpens();
    ASSERT_LT(opened, kPeerWait) << "the island never opened again:\n" << shapeOfTheWindow();
    EXPECT_TRUE(eventually(shapedOpen)) << shapeOfTheWindow();
    pointer(kMidX, 600);
    ASSERT_TRUE(eventually(islandClosed));
  }
}

TEST_F(WindowShape, ACompositorStoppedOrStartedWhileRunningIsFollowedAtTheNextHover) {
  startCompositor();
  ASSERT_TRUE(eventually(composited));
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  std::vector<double> opened;
  for (int i = 0; i < 5; ++i) {
    for (bool withCompositor : {false, true}) {
      SCOPED_TRACE(std::string(withCompositor ? "compositor started" : "compositor stopped") + ", round " +
                   std::to_string(i + 1));
      if (withCompositor)
        startCompositor();
      else
        stopCompositor();
      ASSERT_TRUE(eventually([&] { return composited() == withCompositor; }));
      // The screen settles under the new compositor: the panel shows the
      // desktop everywhere, nothing of it black.
      ASSERT_TRUE(eventually(islandClosed));
      opened.push_back(hoverOpens());
      ASSERT_LT(opened.back(), kPeerWait) << shapeOfTheWindow();
      EXPECT_TRUE(eventually(shapedOpen)) << shapeOfTheWindow();
      pointer(kMidX, 600);
      ASSERT_TRUE(eventually(islandClosed));
    }
  }
  for (double s : opened) std::cout << "opened after " << s << " s\n";
}

namespace {
struct Shadowing : ScreenFixture, ::testing::WithParamInterface<std::vector<std::string>> {
  Shadowing() { compositorCommand = GetParam(); }
};
}  // namespace

// Compositors that shadow windows: at rest nothing of the panel shows,
// neither a shadow around it nor a darkened block; open, the island's
// surroundings inside the panel stay the desktop's own colour where the
// compositor takes the window's word (xcompmgr shadows every window by its
// whole rectangle, and has no word for it but its own -D for docks).
TEST_P(Shadowing, NothingOfThePanelShowsAroundTheIsland) {
  ASSERT_TRUE(eventually(composited));
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  // The panel, 1320 × 868 from x 204, and a shadow's reach around it.
  auto restDesktop = [] {
    Shot shot;
    for (int y = 0; y < 900; y += 6)
      for (int x = 170; x < 1560; x += 10)
        if (shot.at(x, y) != kDesktop) return false;
    return true;
  };
  EXPECT_TRUE(settles([] { return int(Shot().at(kMidX, 20).r); }));
  EXPECT_TRUE(eventually(restDesktop, 10)) << "the resting panel shows";
  {
    Shot shot;
    shot.save("rest.png");
  }
  ASSERT_LT(hoverOpens(), kPeerWait);
  if (GetParam().front() == "xcompmgr") return;
  EXPECT_TRUE(settles([] { return int(Shot().at(kMidX - 230, 150).r); }));
  Shot shot;
  shot.save("open.png");
  // Beside and below the open island (480 × 160), beyond a shadow's reach.
  for (int y = 0; y < 860; y += 6)
    for (int x = 210; x < 1520; x += 10) {
      const bool nearIsland = x > kMidX - 280 && x < kMidX + 280 && y < 210;
      if (!nearIsland) {
        ASSERT_EQ(shot.at(x, y), kDesktop) << x << "," << y;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, Shadowing,
                         ::testing::Values(std::vector<std::string>{"xcompmgr", "-c"},
                                           std::vector<std::string>{"picom", "--shadow", "--backend", "xrender"}));

// The island's window through the orders of events that once left it cut
// to nothing: Esc while hovering without a compositor, and a compositor
// stopped or started while the program runs; and under compositors that
// shadow windows.
#include "ScreenFixture.h"
#include "support/BuildPaths.h"

using namespace brim::test;

namespace {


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

// Seconds from a mouse's motion onto the top centre until the program has
// drawn the island open, its tab bar whole, on the program's own clock (it
// runs with BRIMLET_TRACE naming "tabBar"): a loaded machine slows the
// test's screenshots, not the figure. The island is then also seen open.
double mouseOpens(const Program& brimlet) {
  ScreenFixture::mouse(kMidX, 10);
  const double moved = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  double drawn = 0;
  const bool traced = eventually([&] {
    for (const Trace& t : traces(brimlet))
      if (t.t >= moved && t.what.rfind("vue tabBar 1.00", 0) == 0) {
        drawn = t.t;
        return true;
      }
    return false;
  });
  if (!traced || !eventually(islandOpen)) return kPeerWait;
  return drawn - moved;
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
  Program brimlet(brim::paths::kBrimlet, env({{"BRIMLET_TRACE", "tabBar"}}));
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  // The first opening after the launch builds what the open island shows
  // for the first time; each opening after a change is timed against a
  // warm one.
  ASSERT_LT(hoverOpens(), kPeerWait);
  pointer(kMidX, 600);
  ASSERT_TRUE(eventually(islandClosed));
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
      opened.push_back(mouseOpens(brimlet));
      ASSERT_LT(opened.back(), kPeerWait) << "the island never opened:\n" << shapeOfTheWindow();
      EXPECT_LT(opened.back(), 1.0);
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

// The panel, 1320 × 868 from x 204, and a shadow's reach around it show the
// desktop.
bool panelShowsDesktop() {
  Shot shot;
  for (int y = 0; y < 900; y += 6)
    for (int x = 170; x < 1560; x += 10)
      if (shot.at(x, y) != kDesktop) return false;
  return true;
}
}  // namespace

// Compositors that shadow windows: at rest nothing of the panel shows,
// neither a shadow around it nor a darkened block; open, the panel shows the
// desktop right up to the island's outline; closed again, nothing of the
// open island stays.
TEST_P(Shadowing, NothingOfThePanelShowsAroundTheIsland) {
  ASSERT_TRUE(eventually(composited));
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  EXPECT_TRUE(settles([] { return int(Shot().at(kMidX, 20).r); }));
  EXPECT_TRUE(eventually(panelShowsDesktop, 10)) << "the resting panel shows";
  Shot().save("rest.png");

  ASSERT_LT(hoverOpens(), kPeerWait);
  EXPECT_TRUE(eventually(shapedOpen)) << shapeOfTheWindow();
  EXPECT_TRUE(settles([] { return int(Shot().at(kMidX - 230, 150).r); }));
  {
    Shot shot;
    shot.save("open.png");
    // The open home is 480 × 160 from x 624; from two pixels off its
    // edges on, the panel is the desktop.
    for (int y = 0; y < 868; y += 3)
      for (int x = 204; x < 1524; x += 3) {
        const bool island = x > kMidX - 242 && x < kMidX + 241 && y < 161;
        if (!island) {
          ASSERT_EQ(shot.at(x, y), kDesktop) << x << "," << y;
        }
      }
    EXPECT_TRUE(shot.at(kMidX, 100).black());
  }

  pointer(kMidX, 600);
  ASSERT_TRUE(eventually(islandClosed));
  EXPECT_TRUE(eventually(panelShowsDesktop, 10)) << "the closed panel shows";
  Shot().save("closed.png");
}

INSTANTIATE_TEST_SUITE_P(Compositors, Shadowing,
                         ::testing::Values(std::vector<std::string>{"xcompmgr", "-c"},
                                           std::vector<std::string>{"picom", "--shadow", "--backend", "xrender"}));

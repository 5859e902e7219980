// The island's window through the orders of events that once left it cut
// to nothing: Esc while hovering without a compositor, and a compositor
// stopped or started while the program runs.
#include "ScreenFixture.h"

using namespace brim::test;

namespace {

constexpr int kMidX = 864;

bool islandOpen() { return Shot().at(kMidX, 100).black(); }
bool islandClosed() {
  Shot s;
  return s.at(kMidX, 100) == kDesktop && s.at(kMidX, 5) == kDesktop;
}
std::string shapeOfTheWindow() { return run({"xwininfo", "-shape", "-name", "Brimlet"}); }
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
  Program brimlet(BRIMLET_EXE, env());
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
    EXPECT_NE(shapeOfTheWindow().find("extents:  480x160+420+0"), std::string::npos) << shapeOfTheWindow();
    pointer(kMidX, 600);
    ASSERT_TRUE(eventually(islandClosed));
  }
}

TEST_F(WindowShape, ACompositorStoppedOrStartedWhileRunningIsFollowedAtTheNextHover) {
  startCompositor();
  ASSERT_TRUE(eventually(composited));
  Program brimlet(BRIMLET_EXE, env());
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
      EXPECT_NE(shapeOfTheWindow().find("extents:  480x160+420+0"), std::string::npos) << shapeOfTheWindow();
      pointer(kMidX, 600);
      ASSERT_TRUE(eventually(islandClosed));
    }
  }
  for (double s : opened) std::cout << "opened after " << s << " s\n";
}

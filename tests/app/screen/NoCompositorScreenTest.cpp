// The island on an X screen without a compositor, where a transparent pixel
// shows black: the window is cut to the island as it is drawn.
#include "ScreenFixture.h"

using namespace brim::test;

namespace {

constexpr int kMidX = 864;

struct NoCompositor : ScreenFixture {
  NoCompositor() { startsCompositor = false; }
};

bool windowUp() { return run({"xprop", "-name", "Brimlet", "_NET_WM_STATE"}).find("ABOVE") != std::string::npos; }

// The panel, 1320 × 868 from x 204, shows the desktop everywhere.
void expectAllDesktop(const Shot& shot) {
  for (int y = 0; y < 868; y += 7)
    for (int x = 204; x < 1524; x += 11) ASSERT_EQ(shot.at(x, y), kDesktop) << x << "," << y;
}

}  // namespace

TEST_F(NoCompositor, WindowIsCutToTheIslandUntilACompositorStarts) {
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  Program brimlet(BRIMLET_EXE, env());
  ASSERT_TRUE(eventually(windowUp));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  {
    Shot shot;
    shot.save("bare-rest.png");
    expectAllDesktop(shot);
  }

  // Hover: the expanded home, 480 × 160 with its rounded bottom, and the
  // desktop all around it.
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100).black(); }));
  ASSERT_TRUE(eventually([] {
    Shot s;
    return s.at(kMidX, 158).black() && s.at(kMidX - 239, 2).black() && s.at(kMidX + 239, 2).black();
  }));
  {
    Shot shot;
    shot.save("bare-expanded.png");
    EXPECT_EQ(shot.at(kMidX - 242, 50), kDesktop);
    EXPECT_EQ(shot.at(kMidX + 242, 50), kDesktop);
    EXPECT_EQ(shot.at(kMidX, 163), kDesktop);
    // The bottom corners are round: their very corner pixels are the desktop's.
    EXPECT_EQ(shot.at(kMidX - 240, 159), kDesktop);
    EXPECT_EQ(shot.at(kMidX + 239, 159), kDesktop);
    EXPECT_TRUE(shot.at(kMidX - 230, 150).black());
    // Far from the island, inside the panel: nothing black.
    EXPECT_EQ(shot.at(300, 300), kDesktop);
    EXPECT_EQ(shot.at(kMidX, 600), kDesktop);
  }
  // The window's shape is the island's 480 × 160 outline.
  std::string shape = run({"xwininfo", "-shape", "-name", "Brimlet"});
  EXPECT_NE(shape.find("Window shape extents:  480x160+420+0"), std::string::npos) << shape;

  // Away: collapsed, the window is cut to nothing again.
  pointer(kMidX, 600);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100) == kDesktop && Shot().at(kMidX, 5) == kDesktop; }));

  // A compositor starts: the window drops its shape and is see-through.
  startCompositor();
  ASSERT_TRUE(eventually([] { return gdk_screen_is_composited(gdk_screen_get_default()); }, 20));
  ASSERT_TRUE(eventually([] {
    return run({"xwininfo", "-shape", "-name", "Brimlet"}).find("No window shape defined") != std::string::npos;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  expectAllDesktop(Shot());
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100).black(); }));
}

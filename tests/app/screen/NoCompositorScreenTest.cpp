// The island on an X screen without a compositor, where a transparent pixel
// shows black: the window is cut to the island as it is laid out.
#include "ScreenFixture.h"
#include "support/BuildPaths.h"

#include <chrono>
#include <optional>

using namespace brim::test;

namespace {


struct NoCompositor : ScreenFixture {
  NoCompositor() { startsCompositor = false; }
};

// The panel, 1320 × 868 from x 204, shows the desktop everywhere.
void expectAllDesktop(const Shot& shot) {
  for (int y = 0; y < 868; y += 7)
    for (int x = 204; x < 1524; x += 11) ASSERT_EQ(shot.at(x, y), kDesktop) << x << "," << y;
}
bool allDesktop(const Shot& shot) {
  for (int y = 0; y < 868; y += 7)
    for (int x = 204; x < 1524; x += 11)
      if (shot.at(x, y) != kDesktop) return false;
  return true;
}

std::string shapeOfTheWindow() { return run({"xwininfo", "-shape", "-name", "Brimlet"}); }

// The expanded home as drawn at the end of its opening: black up to its
// rounded corners, the desktop around it, and the window cut to it.
bool expandedHomeDrawn() {
  Shot s;
  return s.at(kMidX, 158).black() && s.at(kMidX - 239, 2).black() && s.at(kMidX + 239, 2).black() &&
         s.at(kMidX - 242, 50) == kDesktop && s.at(kMidX + 242, 50) == kDesktop && s.at(kMidX, 163) == kDesktop &&
         shapeOfTheWindow().find("Window shape extents:  480x160+420+0") != std::string::npos;
}

}  // namespace

TEST_F(NoCompositor, WindowIsCutToTheIslandUntilACompositorStarts) {
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  // At rest, once the launch is over, nothing of the window shows.
  ASSERT_TRUE(eventually(programListening));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  {
    Shot shot;
    shot.save("bare-rest.png");
    expectAllDesktop(shot);
  }

  // Hover: the expanded home, 480 × 160 with its rounded bottom, and the
  // desktop all around it. Its opening is animated: the whole end picture,
  // shape included, is waited for, not the first frame that looks like it.
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100).black(); }));
  // Held for half a second: the opening's spring passes the end size on its
  // way to its overshoot, and a look caught then is not the end.
  std::optional<std::chrono::steady_clock::time_point> drawnSince;
  ASSERT_TRUE(eventually([&] {
    if (!expandedHomeDrawn()) {
      drawnSince.reset();
      return false;
    }
    if (!drawnSince) drawnSince = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - *drawnSince >= std::chrono::milliseconds(500);
  })) << "the island's picture and shape never settled:\n" << shapeOfTheWindow();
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
  std::string shape = shapeOfTheWindow();
  EXPECT_NE(shape.find("Window shape extents:  480x160+420+0"), std::string::npos) << shape;

  // Away: collapsed, the window is cut to nothing again.
  pointer(kMidX, 600);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100) == kDesktop && Shot().at(kMidX, 5) == kDesktop; }));

  // A compositor starts: the window stays cut to the island, nothing at
  // rest, so that no compositor shadows or darkens the rest of the panel.
  startCompositor();
  ASSERT_TRUE(eventually([] { return gdk_screen_is_composited(gdk_screen_get_default()); }));
  ASSERT_TRUE(eventually([] { return shapeOfTheWindow().find("extents:  0x0+0+0") != std::string::npos; }))
      << shapeOfTheWindow();
  EXPECT_TRUE(eventually([] { return allDesktop(Shot()); })) << "the panel never showed the desktop";
  expectAllDesktop(Shot());
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100).black(); }));
}

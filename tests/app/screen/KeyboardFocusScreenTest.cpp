// The keyboard under a real window manager (openbox): the island takes it
// for the tabs that type and gives it back to the window that had it.
#include "ScreenFixture.h"
#include "support/BuildPaths.h"

using namespace brim::test;

namespace {

// The drop tab's button in the expanded home's tab bar (480 points wide,
// from x 624): the third button, after home and the dashboard.
constexpr int kDropTabX = 624 + 18 + 2 * (27 + 16) + 13, kDropTabY = 24;

std::string focusedName() { return run({"xdotool", "getwindowfocus", "getwindowname"}); }

// Opens the island under the pointer and waits until it is fully open, so
// that its tab bar stands still.
void openIsland() {
  ScreenFixture::pointer(kMidX, 10);
  ASSERT_TRUE(eventually([] {
    Shot s;
    return s.at(kMidX, 158).black() && s.at(kMidX - 239, 2).black() && s.at(kMidX + 239, 2).black();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

}  // namespace

using KeyboardFocus = ScreenFixture;

TEST_F(KeyboardFocus, CollapsingGivesTheKeyboardBackToTheWindowThatHadIt) {
  Program wm("/usr/bin/openbox", {}, {"--sm-disable"});
  ASSERT_TRUE(eventually([] { return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; }));
  Typist typist;
  ASSERT_TRUE(eventually([] { return focusedName().rfind("typist", 0) == 0; })) << focusedName();
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(focusedName().rfind("typist", 0), 0u) << "the island took the keyboard at start: " << focusedName();

  // Open the island and click the drop tab: the island takes the keyboard.
  openIsland();
  pointer(kDropTabX, kDropTabY);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually([] { return focusedName().rfind("Brimlet", 0) == 0; })) << focusedName();

  // Collapse: the typist has the keyboard again and gets the next key.
  pointer(kMidX, 900);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100) == kDesktop; }));
  EXPECT_TRUE(eventually([] { return focusedName().rfind("typist", 0) == 0; })) << focusedName();
  run({"xdotool", "key", "a"});
  EXPECT_TRUE(eventually([&] { return typist.keys == 1; }));

  // The island opens again on the drop tab it kept. Esc brings it home;
  // the drop tab again, then Esc typed into the island: it closes and the
  // typist has the keyboard for the next key.
  openIsland();
  run({"xdotool", "key", "Escape"});
  pointer(kMidX, 900);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100) == kDesktop; }));
  EXPECT_EQ(focusedName().rfind("typist", 0), 0u) << focusedName();
  openIsland();
  pointer(kDropTabX, kDropTabY);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually([] { return focusedName().rfind("Brimlet", 0) == 0; })) << focusedName();
  run({"xdotool", "key", "Escape"});
  pointer(kMidX, 900);
  EXPECT_TRUE(eventually([] { return focusedName().rfind("typist", 0) == 0; })) << focusedName();
  run({"xdotool", "key", "a"});
  EXPECT_TRUE(eventually([&] { return typist.keys == 2; }));
}

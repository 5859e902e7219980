#include "ScreenFixture.h"

#include <gtk/gtk.h>

#include <algorithm>

using namespace brim::test;

namespace {
// The panel hangs from the top centre of the 1728 × 1117 screen.
constexpr int kMidX = 864;

}  // namespace

using IslandOnScreen = ScreenFixture;

TEST_F(IslandOnScreen, PanelStatesRestHoverAndLeave) {
  Program brimlet(BRIMLET_EXE, env());
  ASSERT_TRUE(eventually([] { return run({"xprop", "-name", "Brimlet", "_NET_WM_STATE"}).find("ABOVE") != std::string::npos; }));
  std::string state = run({"xprop", "-name", "Brimlet", "_NET_WM_STATE"});
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_STICKY"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;

  // At rest the whole panel (1320 × 868 from x 204) shows the desktop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Rgb bg = kDesktop;
  {
    Shot shot;
    shot.save("rest.png");
    for (int y = 0; y < 868; y += 7)
      for (int x = 204; x < 1524; x += 11) ASSERT_EQ(shot.at(x, y), bg) << x << "," << y;
  }

  // Into the hot zone: the expanded home, 480 × 160, black.
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([&] { return Shot().at(kMidX, 100).black(); }));
  {
    Shot shot;
    shot.save("expanded.png");
    EXPECT_TRUE(shot.at(kMidX - 239, 2).black());
    EXPECT_TRUE(shot.at(kMidX + 239, 2).black());
    EXPECT_TRUE(shot.at(kMidX, 158).black());
    EXPECT_EQ(shot.at(kMidX - 242, 50), bg);
    EXPECT_EQ(shot.at(kMidX + 242, 50), bg);
    EXPECT_EQ(shot.at(kMidX, 163), bg);
  }

  // Away from the island: collapsed, nothing shows.
  pointer(kMidX, 600);
  EXPECT_TRUE(eventually([&] { return Shot().at(kMidX, 100) == bg && Shot().at(kMidX, 5) == bg; }));
}

namespace {
// A window of the test's own, under the panel's transparent part.
struct Witness {
  GtkWidget* window = nullptr;
  int clicks = 0, escapes = 0;
  Witness() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "witness");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
    gtk_window_move(GTK_WINDOW(window), 300, 400);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(window, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
      ++static_cast<Witness*>(d)->clicks;
      return TRUE;
    }), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer d) -> gboolean {
      if (e->keyval == GDK_KEY_Escape) ++static_cast<Witness*>(d)->escapes;
      return TRUE;
    }), this);
    gtk_widget_show_all(window);
  }
  ~Witness() { gtk_widget_destroy(window); }
};
}  // namespace

TEST_F(IslandOnScreen, ClicksAndKeysReachTheWindowsBelow) {
  Witness witness;
  Program brimlet(BRIMLET_EXE, env());
  ASSERT_TRUE(eventually([] { return run({"xprop", "-name", "Brimlet", "_NET_WM_STATE"}).find("ABOVE") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Rgb bg = kDesktop;

  // The witness lies under the panel (which reaches down to y 868).
  pointer(500, 500);
  run({"xdotool", "click", "1"});
  EXPECT_TRUE(eventually([&] { return witness.clicks == 1; }));

  // Open the island, rest the pointer inside it but outside the hot zone,
  // and type Esc in the focused witness.
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([&] { return Shot().at(kMidX, 100).black(); }));
  pointer(kMidX + 230, 150);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(Shot().at(kMidX, 100).black());
  // No window manager here: give the witness the keyboard by hand.
  run({"xdotool", "search", "--name", "^witness$", "windowfocus", "--sync"});
  run({"xdotool", "key", "Escape"});
  EXPECT_TRUE(eventually([&] { return witness.escapes == 1; }));
  EXPECT_TRUE(eventually([&] { return Shot().at(kMidX, 100) == bg; }));
}

TEST_F(IslandOnScreen, MusicDemoOpensTheHomeAfterOneSecond) {
  Program brimlet(BRIMLET_EXE, env({{"BRIMLET_DEMO", "music"}}));
  const Rgb bg = kDesktop;
  // The expanded home with the player: 480 × 168.
  ASSERT_TRUE(eventually([&] { return Shot().at(kMidX, 165).black(); }, 5));
  Shot shot;
  shot.save("demo-music.png");
  EXPECT_EQ(shot.at(kMidX, 171), bg);
  // The player's views: its white play button (30 points) and title.
  int white = 0;
  for (int y = 30; y < 160; ++y)
    for (int x = kMidX - 240; x < kMidX + 240; ++x) {
      Rgb p = shot.at(x, y);
      white += p.r > 240 && p.g > 240 && p.b > 240;
    }
  EXPECT_GT(white, 500);
  // The pointer does nothing in demo mode.
  pointer(kMidX, 900);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(Shot().at(kMidX, 165).black());
}

TEST_F(IslandOnScreen, ModeWordsInAnotherLetterCaseStartTheIsland) {
  Program brimlet(BRIMLET_EXE, env(), {"Essai-nuvelo"});
  EXPECT_TRUE(eventually([] { return run({"xprop", "-name", "Brimlet", "_NET_WM_STATE"}).find("ABOVE") != std::string::npos; }));
  EXPECT_TRUE(brimlet.alive());
}

namespace {
// Seconds until the banner (380 × 90 under the top edge) has gone again.
double bannerSeconds(const std::function<void()>& raise) {
  raise();
  auto start = std::chrono::steady_clock::now();
  if (!eventually([] { return Shot().at(kMidX - 185, 60).black(); }, 5)) return -1;
  if (!eventually([] { return Shot().at(kMidX - 185, 60) == kDesktop; }, 15)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

TEST_F(IslandOnScreen, BannersStayForTheirSourcesTime) {
  Program brimlet(BRIMLET_EXE, env());
  ASSERT_TRUE(eventually([] { return run({"xprop", "-name", "Brimlet", "_NET_WM_STATE"}).find("ABOVE") != std::string::npos; }));
  ASSERT_TRUE(eventually([] {
    return run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "http://127.0.0.1:8081/"}) == "200";
  }));
  // A program notice through the local endpoint: 4.5 s, then the 0.45 s exit.
  double program = bannerSeconds([] { run({"curl", "-s", "http://127.0.0.1:8081/notify?msg=Bonjour"}); });
  EXPECT_GT(program, 4.3);
  EXPECT_LT(program, 6.0);
  // The sibling messaging app's unread count: 6.0 s.
  double other = bannerSeconds([] {
    run({"gdbus", "emit", "--session", "--object-path", "/com/kavenor/suite", "--signal",
         "com.kavenor.suite.Distributed.Post", "fr.dravo.Parlorin.nonLus", "{'nombre': <int32 3>}"});
  });
  EXPECT_GT(other, 5.8);
  EXPECT_LT(other, 7.5);
}

TEST_F(IslandOnScreen, CollapsedMusicKeepsItsBarsMoving) {
  // A player on the session bus plays a track; the collapsed island shows
  // it in its wings, and the equalizer there keeps moving on screen.
  std::string dir = ::testing::TempDir() + "bars-" + std::to_string(getpid());
  g_mkdir_with_parents(dir.c_str(), 0700);
  std::string ready = dir + "/ready";
  GSubprocess* player = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, "/usr/bin/python3",
                                         BRIMLET_SOURCE_DIR "/tests/support/fake_bus_peer.py", "mpris", "rhythmbox",
                                         ready.c_str(), (dir + "/calls").c_str(), "Playing", "Nuit étoilée", "Les Rêveurs",
                                         "61000000", "240000000", "", "", nullptr);
  ASSERT_NE(player, nullptr);
  struct Stop {
    GSubprocess* p;
    ~Stop() {
      g_subprocess_force_exit(p);
      g_subprocess_wait(p, nullptr, nullptr);
      g_object_unref(p);
    }
  } stop{player};
  ASSERT_TRUE(eventually([&] { return g_file_test(ready.c_str(), G_FILE_TEST_EXISTS); }, 20));
  Program brimlet(BRIMLET_EXE, env());
  // The wings: the notch's 180 points and 28 on each side, 32 tall.
  ASSERT_TRUE(eventually([] { Shot s; return s.at(kMidX - 105, 2).black() && s.at(kMidX + 105, 2).black(); }, 15));
  // The bars sit in the right wing, 7 points in from its end.
  auto bars = [](const Shot& s) {
    std::vector<int> lit;
    for (int y = 0; y < 32; ++y)
      for (int x = kMidX + 90; x < kMidX + 118; ++x) lit.push_back(s.at(x, y).black() ? 0 : 1);
    return lit;
  };
  std::vector<std::vector<int>> seen;
  for (int i = 0; i < 10; ++i) {
    Shot s;
    auto b = bars(s);
    EXPECT_GT(std::count(b.begin(), b.end(), 1), 20) << i;  // the bars are drawn
    if (std::find(seen.begin(), seen.end(), b) == seen.end()) seen.push_back(b);
    if (i == 0) s.save("collapsed-music.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_GE(seen.size(), 5u);
}

// The program in a GNOME Wayland session: a headless mutter, which offers
// no layer-shell, the session's environment and no variable of ours, so
// that the program takes the XWayland path itself; a full-screen window of
// a Wayland client below, the pointer and keys of mutter's remote desktop
// interface. Mutter gives no pictures of the screen: the island is seen in
// its own X window's pixels, in its trace, and in where the pointer's
// events go (the window below gets them only where the island is not).
#include "../screen/ScreenFixture.h"
#include "support/BuildPaths.h"
#include "support/Lines.h"
#include "support/MutterServer.h"
#include "support/Peers.h"
#include "support/Scratch.h"

#include <X11/keysym.h>

namespace brim::test {
namespace {

// The session's one monitor, and its top centre.
constexpr int kMonitorW = 1920, kMonitorH = 1080, kTopCentre = kMonitorW / 2;

std::string place(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

struct IslandMutter : ::testing::Test {
  std::unique_ptr<MutterServer> mutter;
  std::unique_ptr<RemoteInput> input;
  std::unique_ptr<Lines> below;
  std::unique_ptr<Program> brimlet;
  std::string folder;

  void SetUp() override {
    BRIM_NEEDS_PEER(MutterServer::installed(), "mutter (GNOME's compositor)");
    std::string tmpl = (std::filesystem::temp_directory_path() / "brimlet-mutter-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    folder = testFolder() = tmpl;
    mutter = std::make_unique<MutterServer>(MutterServer::Options{kMonitorW, kMonitorH});
    ASSERT_TRUE(mutter->running()) << mutter->why();
    input = std::make_unique<RemoteInput>(*mutter);
    ASSERT_TRUE(input->ready()) << input->why();
    auto env = mutter->sessionEnv();
    env["GDK_BACKEND"] = "wayland";
    env["NO_AT_BRIDGE"] = "1";
    below = std::make_unique<Lines>(std::vector<std::string>{"/usr/bin/python3", paths::kWaylandWindow, "--motion"},
                                    env, folder + "/below.err");
    ASSERT_TRUE(eventually([&] { return below->has("ready"); })) << "the window below never showed: see below.err";
    // The pointer lands where it was aimed, not where an accelerated step
    // would take it, once the window has settled full screen (mutter moves
    // it into place for a while after it said so).
    const std::string landed = "motion " + place(kTopCentre, 600);
    ASSERT_TRUE(eventually([&] {
      const std::size_t seen = below->seen.size();
      if (!input->move(kTopCentre, 500) || !input->move(kTopCentre, 600)) return false;
      return eventually([&] { return below->seen.size() > seen + 1 && below->seen.back() == landed; }, 2);
    }, 60)) << "the pointer did not land at " << place(kTopCentre, 600);
    // The desktop's accessibility switch on, so the permission page has
    // only what the session decides to ask.
    run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
         "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"});
  }
  void TearDown() override {
    if (HasFailure() && mutter) {
      std::error_code ec;
      if (mutter->running()) windowShot(mutter->xDisplay(), islandWindow(mutter->xDisplay()), folder + "/island.png");
      std::filesystem::copy_file(mutter->log(), folder + "/mutter.log", ec);
      if (below) {
        std::ofstream got(folder + "/below.out");
        for (const auto& line : below->seen) got << line << "\n";
      }
      std::cerr << "The test's files (the island's window, mutter's log, what the window below got) stay in " << folder
                << "\n";
    }
    brimlet.reset();
    below.reset();
    input.reset();
    mutter.reset();
    if (!HasFailure() && !folder.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
    testFolder().clear();
  }

  // The program as the session's desktop entry starts it: the path is its
  // own choice.
  void start() {
    auto env = mutter->sessionEnv();
    env["BRIMLET_CONFIG_DIR"] = folder + "/config";
    env["XDG_DATA_HOME"] = folder + "/config/data";
    env["BRIMLET_TRACE"] = "shape";
    env["BRIMLET_WINDOW_PATH"] = "";  // whatever the test's own environment says
    brimlet = std::make_unique<Program>(paths::kBrimlet, env);
    ASSERT_TRUE(eventually(programListening)) << "the program never finished its launch";
    ASSERT_TRUE(eventually([&] { return readFile(brimlet->errors).find("through XWayland") != std::string::npos; }))
        << "the program did not say it shows through XWayland";
    // At rest once the tick has found the pointer away and paused.
    ASSERT_TRUE(eventually([&] { return count("tick paused") > 0; })) << "the tick never paused";
    ASSERT_EQ(shownAfter(0), false);
    ASSERT_FALSE(islandShowsAt(kTopCentre, 100)) << "the island covers the screen at rest";
  }

  long count(const std::string& what) const {
    long n = 0;
    for (const auto& line : traces(*brimlet)) n += line.what.rfind(what, 0) == 0;
    return n;
  }
  // The last cut of the island's window the trace gave, from line `from` on:
  // whether it shows something.
  std::optional<bool> shownAfter(std::size_t from, double* when = nullptr) const {
    std::optional<bool> shown;
    auto lines = traces(*brimlet);
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].what.rfind("shape ", 0) == 0) {
        shown = lines[i].what != "shape 0 0 0 0";
        if (when) *when = lines[i].t;
      }
    return shown;
  }
  // The island's black (or a card's dark grey), opaque, in its window there.
  bool islandShowsAt(int x, int y) const {
    auto p = windowPixel(mutter->xDisplay(), islandWindow(mutter->xDisplay()), x, y);
    if (!p) return false;
    const int a = int(*p >> 24), r = int((*p >> 16) & 0xff), g = int((*p >> 8) & 0xff), b = int(*p & 0xff);
    return a > 0xe0 && r < 40 && g < 40 && b < 40;
  }
  // The pointer moved from the window below onto (x, y): whether it went
  // onto another surface there (the window below says it left) rather than
  // staying over the window below (which says where it is).
  std::optional<bool> pointerLeftBelowFor(int x, int y) {
    const long left = below->count("leave");
    const std::string over = "motion " + place(x, y);
    if (!input->move(x, y)) return std::nullopt;
    if (!eventually([&] { return below->count("leave") > left || below->has(over); }, 30)) return std::nullopt;
    return !below->has(over);
  }
};

// The pointer at the top centre opens the island at once, above the
// full-screen window; leaving onto that window closes it. Timed from the
// moment mutter took the move to the window's first cut that shows or
// hides the island, on the program's own clock.
TEST_F(IslandMutter, ThePointerAtTheTopCentreOpensItAndLeavingOntoAWindowClosesIt) {
  start();
  std::vector<double> opens, closes;
  // Five rounds: the median stands for the program, not for a round the
  // machine was busy elsewhere.
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    std::size_t from = traces(*brimlet).size();
    const long leaves = below->count("leave");
    const double sent = traceNow();
    ASSERT_TRUE(input->move(kTopCentre, 0));  // the very top row
    double shownAt = 0;
    ASSERT_TRUE(eventually([&] { return shownAfter(from, &shownAt) == true; })) << "the island never opened";
    ASSERT_TRUE(eventually([&] { return islandShowsAt(kTopCentre, 100); })) << "the island's window shows no island";
    // Above the window below: the pointer went from it to the island.
    EXPECT_GT(below->count("leave"), leaves);
    EXPECT_FALSE(below->has("motion " + place(kTopCentre, 0)));
    opens.push_back(shownAt - sent);
    from = traces(*brimlet).size();
    const double away = traceNow();
    ASSERT_TRUE(input->move(kTopCentre, 700));
    double hiddenAt = 0;
    ASSERT_TRUE(eventually([&] { return shownAfter(from, &hiddenAt) == false; })) << "the island never closed";
    EXPECT_TRUE(eventually([&] { return !islandShowsAt(kTopCentre, 100); })) << "the closed island's picture stayed";
    EXPECT_TRUE(eventually([&] { return below->has("motion " + place(kTopCentre, 700)); }, 30));
    closes.push_back(hiddenAt - away);
    // The next round's pointer meets the window at rest (the hot zone's
    // size) as a user's would, not the moment it is being cut down.
    EXPECT_TRUE(eventually([&] {
      Display* d = XOpenDisplay(mutter->xDisplay().c_str());
      if (!d) return false;
      XWindowAttributes a{};
      const unsigned long w = islandWindow(mutter->xDisplay());
      const bool rest = w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.height <= 44;
      XCloseDisplay(d);
      return rest;
    })) << "the island's window never came back to its resting size";
  }
  std::sort(opens.begin(), opens.end());
  std::sort(closes.begin(), closes.end());
  const auto median = kRounds / 2;
  std::cout << "mutter, XWayland: opened after " << opens[median] << " s (median of " << kRounds << "; " << opens.front()
            << "–" << opens.back() << "), closed after " << closes[median] << " s (" << closes.front() << "–"
            << closes.back() << ")\n";
  EXPECT_LT(opens[median], 0.5);
  // Cut to nothing once the closing spring (0.55 s response) has settled.
  EXPECT_LT(closes[median], 1.0);
}

// At rest nothing of the panel is drawn, whatever mutter sends the window
// (its placing, its stacking); opening it draws, and closing it leaves no
// picture behind.
TEST_F(IslandMutter, AtRestThePanelIsNeverDrawn) {
  start();
  EXPECT_EQ(count("image"), 0) << "the panel was drawn with nothing to show";
  ASSERT_TRUE(input->move(kTopCentre, 0));
  EXPECT_TRUE(eventually([&] { return count("image") > 0; })) << "the opened island drew no frame";
  EXPECT_TRUE(eventually([&] { return islandShowsAt(kTopCentre, 100); }));
  ASSERT_TRUE(input->move(kTopCentre, 700));
  EXPECT_TRUE(eventually([&] { return shownAfter(0) == false && !islandShowsAt(kTopCentre, 100); }))
      << "the closed island's last picture stayed";
}

// At rest the island takes the pointer over its hot zone alone: clicks
// elsewhere, inside the rectangle the open island would cover too, reach
// the window below where they were made.
TEST_F(IslandMutter, ClicksAtRestReachTheWindowBelow) {
  start();
  for (auto [x, y] : {std::pair{500, 600}, std::pair{1400, 700}, std::pair{kTopCentre, 300}, std::pair{kTopCentre - 200, 20}}) {
    const std::string where = place(x, y);
    SCOPED_TRACE(where);
    ASSERT_TRUE(input->click(x, y));
    EXPECT_TRUE(eventually([&] { return below->has("press " + where); }, 30)) << "the click was lost";
  }
  EXPECT_EQ(shownAfter(0), false) << "a click at rest opened the island";
}

// Hovering the island leaves the keyboard where it was; a click into it
// gives the island the keyboard, and Esc then closes it, going no further.
TEST_F(IslandMutter, AClickIntoTheIslandThenEscClosesIt) {
  start();
  ASSERT_TRUE(eventually([&] { return below->has("focus in"); }, 30)) << "the window below never had the keyboard";
  const long focusLost = below->count("focus out");
  ASSERT_TRUE(input->move(kTopCentre, 0));
  ASSERT_TRUE(eventually([&] { return islandShowsAt(kTopCentre, 100); }));
  ASSERT_TRUE(input->move(kTopCentre, 30));
  ASSERT_TRUE(eventually([&] { return islandShowsAt(kTopCentre, 100); }));
  const long afterHover = below->count("focus out");
  // Into the open island below the hot zone, where the pointer left there
  // does not open it again once Esc closed it.
  ASSERT_TRUE(input->click(kTopCentre - 200, 60));
  // The window below lost the keyboard to the click: the island has it.
  ASSERT_TRUE(eventually([&] { return below->count("focus out") > afterHover; }, 30))
      << "the click gave the island no keyboard";
  EXPECT_FALSE(below->has("press " + place(kTopCentre - 200, 60))) << "the click went through the island";
  const std::size_t from = traces(*brimlet).size();
  ASSERT_TRUE(input->key(XK_Escape));
  ASSERT_TRUE(eventually([&] { return shownAfter(from) == false; }, 30)) << "Esc did not close the island";
  EXPECT_TRUE(eventually([&] { return !islandShowsAt(kTopCentre, 100); }));
  EXPECT_EQ(afterHover, focusLost) << "hovering the island took the keyboard";
  EXPECT_FALSE(below->has("key Escape")) << "Esc went on to the window below";
}

// A notice shows from the first start, above the full-screen window: drawn
// in the island's window, and the pointer moved onto it leaves the window
// below.
TEST_F(IslandMutter, ABannerShowsAboveAFullScreenWindowAtTheFirstStart) {
  start();
  const std::size_t from = traces(*brimlet).size();
  run({"curl", "-s", "http://127.0.0.1:8081/notify?msg=Bonjour"});
  ASSERT_TRUE(eventually([&] { return shownAfter(from) == true; }, 60)) << "no banner";
  EXPECT_TRUE(eventually([&] { return islandShowsAt(kTopCentre, 10); }, 60)) << "the banner's window shows no banner";
  EXPECT_EQ(pointerLeftBelowFor(kTopCentre, 10), true) << "the banner is not above the window below";
}

}  // namespace
}  // namespace brim::test

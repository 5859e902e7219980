// The island in a Wayland session (see WaylandSession.h, which holds the
// session and its fixture, IslandWayland; a client's lines: support/Lines.h).
//
// Sections: the island opening, closing and passing clicks on; banner, sound
// overlay, clipboard; an output at scale 2 (IslandWaylandScaled); outputs
// that change while the island runs (IslandWaylandOutputs); a cast watched
// between two programs (CastWayland); every screen as pictures, run by hand
// (LookWayland).
#include "WaylandSession.h"
#include "../../pet/model/NuveloServiceDouble.h"
#include "support/CastService.h"
#include "support/PulseServer.h"
#include "support/SavedSettings.h"
#include "support/TestHttpServer.h"
#include "support/XvfbServer.h"

#include "platform/WebHostView.h"

#include <cctype>

namespace brim::test {
namespace {

// The pointer at the top centre opens the island at once: the window's own
// crossing and motion, no poll. Timed from the moment the compositor had the
// motion to the window's first cut that shows the island, on the program's
// own clock; leaving onto the window below closes it.
TEST_P(IslandWayland, ThePointerAtTheTopCentreOpensItAndLeavingOntoAWindowClosesIt) {
  start();
  ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; })) << "the island hides the window below at rest";
  std::vector<double> opens, closes;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    std::size_t from = traces(*brimlet).size();
    const double sent = traceNow();
    ASSERT_TRUE(mouse->move(kMid, 0));  // the very top row
    double shownAt = 0;
    ASSERT_TRUE(eventually([&] { return shownAfter(from, &shownAt) == true; })) << "the island never opened";
    ASSERT_TRUE(eventually([&] { return islandShowsAt(kMid, 100); })) << "nothing of the island on the screen";
    opens.push_back(shownAt - sent);
    from = traces(*brimlet).size();
    const double left = traceNow();
    ASSERT_TRUE(mouse->move(kMid, 700));
    double hiddenAt = 0;
    ASSERT_TRUE(eventually([&] { return shownAfter(from, &hiddenAt) == false; })) << "the island never closed";
    ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
    closes.push_back(hiddenAt - left);
  }
  std::sort(opens.begin(), opens.end());
  std::sort(closes.begin(), closes.end());
  std::cout << GetParam() << ": opened after " << opens[1] << " s (median of 3), closed after " << closes[1] << " s\n";
  EXPECT_LT(opens[1], 0.5);
  // Closing starts at the next tick; the island is cut to nothing only once
  // its closing spring (0.55 s response) has settled, 0.3-0.4 s on a quiet
  // machine.
  EXPECT_LT(closes[1], 1.0);
}

// The island at rest shows nothing, and nothing of the panel is drawn:
// no surface cleared and painted over and over, no frame of the whole
// panel kept in memory for a hot zone that shows no pixel. Opening it draws.
TEST_P(IslandWayland, AtRestThePanelIsNeverDrawn) {
  start();
  ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
  auto count = [&](const std::string& what) {
    long n = 0;
    for (const auto& line : traces(*brimlet)) n += line.what.rfind(what, 0) == 0;
    return n;
  };
  // The launch is over once the tick has found the pointer away and paused.
  ASSERT_TRUE(eventually([&] { return count("tick paused") > 0; })) << "the tick never paused";
  ASSERT_EQ(shownAfter(0), false);
  EXPECT_EQ(count("image"), 0) << "the panel was drawn with nothing to show";
  ASSERT_TRUE(mouse->move(kMid, 0));
  EXPECT_TRUE(eventually([&] { return count("image") > 0; })) << "the opened island drew no frame";
  EXPECT_TRUE(eventually([&] { return islandShowsAt(kMid, 100); }));
  // Closed again, it leaves no picture behind.
  ASSERT_TRUE(mouse->move(kMid, 700));
  EXPECT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; })) << "the closed island's last picture stayed";
}

// At rest the island takes the pointer over its hot zone alone: clicks
// elsewhere, inside the rectangle the open island would cover too, reach
// the window below.
TEST_P(IslandWayland, ClicksAtRestReachTheWindowBelow) {
  start();
  ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
  for (auto [x, y] : {std::pair{500, 600}, std::pair{1400, 700}, std::pair{kMid, 300}, std::pair{kMid - 200, 20}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    ASSERT_TRUE(mouse->click(x, y));
    const std::string want = "press " + std::to_string(x) + " " + std::to_string(y);
    EXPECT_TRUE(eventually([&] { return below->has(want); }, 30)) << "the click was lost";
  }
}

// Hovering the island leaves the keyboard where it was; a click into it
// gives the island the keyboard, and Esc then closes it, going no further.
TEST_P(IslandWayland, AClickIntoTheIslandThenEscClosesIt) {
  start();
  ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
  const long focusLost = below->count("focus out");
  ASSERT_TRUE(mouse->move(kMid, 0));
  ASSERT_TRUE(eventually([&] { return islandShowsAt(kMid, 100); }));
  ASSERT_TRUE(mouse->move(kMid, 30));
  ASSERT_TRUE(eventually([&] { return islandShowsAt(kMid, 100); }));
  const long afterHover = below->count("focus out");
  // Into the open island below the hot zone, where the pointer left there
  // does not open it again once Esc closed it.
  ASSERT_TRUE(mouse->click(kMid - 200, 60));
  EXPECT_FALSE(below->has("press 760 60")) << "the click went through the island";
  // The window below lost the keyboard to the click: the island has it.
  ASSERT_TRUE(eventually([&] { return below->count("focus out") > afterHover; }, 30)) << "the click gave the island no keyboard";
  const std::size_t from = traces(*brimlet).size();
  ASSERT_TRUE(keys->key("Escape"));
  ASSERT_TRUE(eventually([&] { return shownAfter(from) == false; }, 30)) << "Esc did not close the island";
  EXPECT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
  // Not to the hover.
  EXPECT_EQ(afterHover, focusLost) << "hovering the island took the keyboard";
  EXPECT_FALSE(below->has("key Escape")) << "Esc went on to the window below";
}

// A notice shows above the full-screen window from the first start.
TEST_P(IslandWayland, ABannerShowsAboveAFullScreenWindowAtTheFirstStart) {
  start();
  ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
  run({"curl", "-s", "http://127.0.0.1:8081/notify?msg=Bonjour"});
  EXPECT_TRUE(eventually([&] { return islandShowsAt(kMid, 10); }, 60)) << "no banner over the full-screen window";
}

// Another program changes the sound level (a mixer, the desktop's keys, here
// pactl): the volume overlay shows over the full-screen window, then goes.
TEST_P(IslandWayland, ASoundLevelSetByAnotherProgramShowsTheOverlay) {
  PulseServer pulse;
  ASSERT_TRUE(eventually([&] { return pulse.pactl("info") == 0; })) << "PulseAudio did not start";
  start({{"PULSE_SERVER", pulse.address()}});
  ASSERT_TRUE(eventually([&] {
    for (const auto& line : traces(*brimlet))
      if (line.what == "tick paused") return true;
    return false;
  })) << "the tick never paused";
  // The first read of the level at launch shows nothing.
  ASSERT_TRUE(eventually([&] { return at(kMid, 10) == kBelow; })) << "something shows at rest";
  ASSERT_EQ(pulse.pactl("set-sink-volume @DEFAULT_SINK@ 35%"), 0);
  EXPECT_TRUE(eventually([&] { return islandShowsAt(kMid, 10); }, 30)) << "no overlay for the new level";
  EXPECT_TRUE(eventually([&] { return at(kMid, 10) == kBelow; }, 30)) << "the overlay stayed";
}

// Another program copies while the window below has the keyboard: the copy
// reaches the clipboard history (kept in the settings), on either path.
TEST_P(IslandWayland, AnotherProgramsCopyReachesTheClipboardHistory) {
  start();
  ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
  const std::string text = "copié sous Wayland";
  pid_t p = sway_detail::spawn({"wl-copy", text}, sway->clientEnv(), folder + "/wl-copy.err");
  ASSERT_GT(p, 0);
  int status = 0;
  ::waitpid(p, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wl-copy failed";
  EXPECT_TRUE(eventually([&] {
    const auto history = savedTexts(folder + "/config/defaults.json", "vey.clipboard.history");
    return history && !history->empty() && history->front() == text;
  }, 30)) << "the copy never reached the history";
}

// An output at scale 2: the layout is 960 × 540 points, the pointer's
// places (given over 1920 × 1080) halved, the pictures in points too.
struct IslandWaylandScaled : IslandWayland {
  SwayServer::Options swayOptions() const override { return {.width = 1920, .height = 1080, .scale = 2}; }
};

// Whether the open island spans its 480 points at (mid, y) of the layout:
// dark just inside both edges, the window below just outside them.
constexpr int kHomeHalfW = 240;
// The home's text at scale 2 gives hundreds of sharp pairs; a stretched
// picture none.
constexpr long kSharpPairs = 40;
bool spansHome(const IslandWayland& t, int mid, int y) {
  return t.islandShowsAt(mid - kHomeHalfW + 8, y) && t.islandShowsAt(mid + kHomeHalfW - 8, y) &&
         t.at(mid - kHomeHalfW - 8, y) == kBelow && t.at(mid + kHomeHalfW + 8, y) == kBelow;
}

// At scale 2 the layout is 960 points wide; the island opens at its top
// centre at its size in points, whatever scale the user asked GTK for
// (XWayland's X screen is in points there: a doubled GTK would draw the
// island twice too large and off the middle).
TEST_P(IslandWaylandScaled, ThePointerAtTheTopCentreOpensIt) {
  const int mid = kMid / 2;
  for (const char* userScale : {"", "2"}) {
    SCOPED_TRACE(std::string("GDK_SCALE=") + userScale);
    std::map<std::string, std::string> env;
    if (*userScale) env["GDK_SCALE"] = userScale;
    start(env);
    ASSERT_TRUE(eventually([&] { return at(mid, 60) == kBelow; })) << "the island hides the window below at rest";
    const std::size_t from = traces(*brimlet).size();
    ASSERT_TRUE(mouse->move(kMid, 0));
    ASSERT_TRUE(eventually([&] { return shownAfter(from) == true; })) << "the island never opened";
    EXPECT_TRUE(eventually([&] { return spansHome(*this, mid, 60); })) << "the open island is not 480 points at the top centre";
    // Leaving onto the window below closes it again.
    const std::size_t opened = traces(*brimlet).size();
    ASSERT_TRUE(mouse->move(kMid, 1000));
    EXPECT_TRUE(eventually([&] { return shownAfter(opened) == false; })) << "the island never closed";
    brimlet.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, IslandWaylandScaled, ::testing::Values("layer-shell", "xwayland"),
                         [](const auto& info) { return info.param == "xwayland" ? "XWayland" : "LayerShell"; });

// Outputs that change while the program runs: every output's background
// is the window below's colour, so that an output without that window
// shows the island the same way.
struct IslandWaylandOutputs : IslandWayland {
  SwayServer::Options swayOptions() const override { return {.background = "#3060a0"}; }
  // The program's answer to a change of the screens after trace line
  // `from`, "panel placed" or "panel stays": the positive signal that the
  // change reached it.
  bool saidAfter(std::size_t from, const std::string& what) const {
    auto lines = traces(*brimlet);
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].what.rfind(what, 0) == 0) return true;
    return false;
  }
  bool placedAfter(std::size_t from) const { return saidAfter(from, "panel placed"); }
  // The pointer (places over pointerW × 1080) at the top centre of an
  // output whose middle is at `mid` in the layout: the island opens there
  // at its size, and closes when the pointer leaves.
  // At scale 2 on a surface of its own, drawn at that scale: its text and
  // edges as sharp as the output's pixels.
  void opensAt(int pointerMid, int mid, bool crisp = false) {
    ASSERT_TRUE(eventually([&] { return at(mid, 60) == kBelow; })) << "the island hides the window below at rest";
    const std::size_t from = traces(*brimlet).size();
    ASSERT_TRUE(mouse->move(pointerMid, 0));
    ASSERT_TRUE(eventually([&] { return shownAfter(from) == true; })) << "the island never opened";
    EXPECT_TRUE(eventually([&] { return spansHome(*this, mid, 60); })) << "the open island is not 480 points at the top centre";
    if (crisp) {
      long pairs = 0;
      EXPECT_TRUE(eventually([&] {
        pairs = sharpPairs(sway->shot(mid - kHomeHalfW, 0, 2 * kHomeHalfW, 160, "island"));
        return pairs >= kSharpPairs;
      })) << "the island is drawn blurred at scale 2: " << pairs << " sharp pairs";
      std::cout << "sharp pairs at scale 2: " << pairs << "\n";
    }
    const std::size_t opened = traces(*brimlet).size();
    ASSERT_TRUE(mouse->move(pointerMid, 1000));
    EXPECT_TRUE(eventually([&] { return shownAfter(opened) == false; })) << "the island never closed";
  }
};

// The one output's scale and mode change under the running island: each
// time it opens at the top centre of the output as it is now, at its size
// in points.
TEST_P(IslandWaylandOutputs, TheIslandFollowsItsOutputsScaleAndMode) {
  struct Step {
    const char* command;
    int layoutW;  // the output's width in points afterwards
    bool scaled;  // at scale 2
  };
  const Step steps[] = {
      {"output HEADLESS-1 scale 2", 960, true},
      {"output HEADLESS-1 scale 1", 1920, false},
      {"output HEADLESS-1 mode 1280x720", 1280, false},
      {"output HEADLESS-1 scale 2", 640, true},
      {"output HEADLESS-1 mode 1920x1080 scale 1", 1920, false},
  };
  start();
  opensAt(kMid, kMid);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    const std::size_t from = traces(*brimlet).size();
    sway->command(step.command);
    ASSERT_TRUE(eventually([&] { return placedAfter(from); })) << "the program never placed its panel again";
    // The pointer's places are fractions of the layout: kMid is its middle.
    opensAt(kMid, step.layoutW / 2, step.scaled && GetParam() == "layer-shell");
    if (HasFailure()) return;
  }
}

// A second output beside the first leaves the island where it is; the
// first one moved to the right of the second, the island goes with it and
// opens there. (The headless sway of these tests cannot take an output
// away: wlroots' headless outputs refuse to be disabled.)
TEST_P(IslandWaylandOutputs, TheIslandStaysOnItsOutputWhenAnotherComesAndFollowsItWhenItMoves) {
  start();
  std::size_t from = traces(*brimlet).size();
  ASSERT_NE(sway->command("create_output").find("success"), std::string::npos);
  sway->command("output HEADLESS-2 mode 1920x1080 position 1920 0");
  ASSERT_TRUE(eventually([&] { return saidAfter(from, "panel stays"); })) << "the program never saw the output come";
  EXPECT_FALSE(placedAfter(from)) << "the panel moved for an output beside it";
  // Two outputs side by side: 3840 points wide.
  mouse = std::make_unique<VirtualPointer>(*sway, paths::kVirtualPointer, 2 * kW, 1080);
  ASSERT_TRUE(mouse->ready());
  opensAt(kMid, kMid);
  ASSERT_FALSE(HasFailure());

  from = traces(*brimlet).size();
  sway->command("output HEADLESS-2 position 0 0");
  sway->command("output HEADLESS-1 position 1920 0");
  ASSERT_TRUE(eventually([&] { return placedAfter(from); })) << "the program never placed its panel again";
  opensAt(kW + kMid, kW + kMid);
  // Nothing of it is left on the other output.
  EXPECT_EQ(at(kMid, 60), kBelow);
}

INSTANTIATE_TEST_SUITE_P(Paths, IslandWaylandOutputs, ::testing::Values("layer-shell", "xwayland"),
                         [](const auto& info) { return info.param == "xwayland" ? "XWayland" : "LayerShell"; });

// A cast watched between two programs: the broadcaster on an X screen of its
// own (a Wayland session cannot broadcast), painted one flat colour; the
// program under sway joins its code from the cast tab and shows its screen
// in the island, then in the theater; closed, it is watched again the same way.
using CastWayland = IslandWayland;
TEST_P(CastWayland, ACastIsWatchedBetweenTwoProgramsInTheTheater) {
  ASSERT_TRUE(WebHostView::available()) << "no brimlet-webhost";
  // Chromium gathers no ICE candidates on the loopback alone.
  const char* lan = std::getenv("BRIMLET_TEST_LAN");
  BRIM_NEEDS_PEER(lan && std::string(lan) == "veth", "network besides the loopback (root and ip)");
  // The page and its service answer while eventually() turns the loop.
  TestHttpServer site;
  CastService service{site};
  site.reply("GET", "/brimlet-cast-bridge.html",
             {.headers = {{"Content-Type", "text/html; charset=utf-8"}},
              .body = readFile(std::string(paths::kSourceDir) + "/tests/party/cast/brimlet-cast-bridge.html")});
  const Rgb kBroadcast{30, 200, 60};
  auto broadcast = [&](Rgb c) {
    // Video coding shifts flat colours a little, never this much.
    return [&, c](int x, int y) {
      auto p = at(x, y);
      return p && std::abs(p->r - c.r) < 48 && std::abs(p->g - c.g) < 48 && std::abs(p->b - c.b) < 48;
    };
  }(kBroadcast);

  XvfbServer screen{{.randr = false}};
  ASSERT_TRUE(screen.running()) << "Xvfb did not start";
  {
    Display* d = XOpenDisplay(screen.display().c_str());
    ASSERT_NE(d, nullptr);
    XSetWindowBackground(d, DefaultRootWindow(d), (unsigned long)(kBroadcast.r << 16 | kBroadcast.g << 8 | kBroadcast.b));
    XClearWindow(d, DefaultRootWindow(d));
    XSync(d, 0);
    XCloseDisplay(d);
  }
  CastPeer host(screen.display(), site.url("/"), 1075, 608);
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(eventually([&] {
    host.read();
    return std::find(host.said.begin(), host.said.end(), "up") != host.said.end();
  })) << said(host);
  host.tell("host");
  ASSERT_TRUE(eventually([&] {
    host.read();
    return !host.code.empty() || host.phase == "error";
  })) << said(host);
  ASSERT_EQ(host.phase, "waiting") << said(host);

  std::filesystem::create_directories(folder + "/config");
  std::ofstream(folder + "/config/defaults.json")
      << nlohmann::json{{"vey.system.castURL", "http://127.0.0.1:" + std::to_string(site.port())}}.dump();
  start();
  ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
  // The island, its cast tab (the video icon in the tab bar's trailing group).
  ASSERT_TRUE(mouse->move(kMid, 0));
  ASSERT_TRUE(eventually([&] { return islandShowsAt(kMid, 100); }));
  // The island's last cut, from trace line `from` on, is `shape`.
  auto settledTo = [&](std::size_t from, const std::string& shape) {
    return eventually([&] {
      std::string last;
      auto lines = traces(*brimlet);
      for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].what.rfind("shape ", 0) == 0) last = lines[i].what;
      return last == shape;
    });
  };
  // The tab shows its boxes once the island has its height: 210 points.
  auto castTabShown = [&](std::size_t from) { return settledTo(from, "shape 420 0 480 210"); };
  // The tab bar is clicked once the island has opened whole (home, 160
  // points): a click while it still grows may fall beside the icon.
  const std::string kHome = "shape 420 0 480 160";
  ASSERT_TRUE(settledTo(0, kHome)) << "the island never settled open";
  std::size_t tabAt = traces(*brimlet).size();
  ASSERT_TRUE(mouse->click(kMid + 177, 24));
  ASSERT_FALSE(broadcast(kMid, 100));
  // The watch box's code field, right of "Diffuser": the click gives the
  // island the keyboard, the code typed there joins. Typed again, the field
  // emptied first, while keys still go elsewhere (the compositor handing
  // over the keyboard on a busy machine).
  auto typeCode = [&](const char* which) {
    int tries = 0;
    const bool reached = eventually([&] {
      ++tries;
      mouse->click(kMid + 115, 124);
      eventually([] { return false; }, 0.5);
      // The test's keyboard, kept for the whole test: the code's letters
      // (the field takes them in upper case) after the field is emptied.
      for (int i = 0; i < 8; ++i) keys->key("BackSpace");
      for (char c : host.code) keys->key(std::string(1, char(std::tolower(static_cast<unsigned char>(c)))));
      return eventually([&] {
        host.read();
        return host.phase != "waiting";
      }, 15);
    }, 90);
    std::cout << GetParam() << ": the code typed " << which << " reached the broadcaster at try " << tries << "\n";
    return reached;
  };
  ASSERT_TRUE(castTabShown(tabAt)) << "the cast tab never settled";
  ASSERT_TRUE(typeCode("first")) << "the code typed never reached the broadcaster: " << said(host);
  EXPECT_TRUE(eventually([&] {
    host.read();
    return broadcast(kMid - 150, 100) && broadcast(kMid + 100, 150);
  })) << "the broadcaster's screen never showed in the island: " << said(host);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(eventually([&] {
    host.read();
    return host.phase == "live";
  })) << said(host);

  // The theater button, left of the close button in the video's top trailing corner.
  ASSERT_TRUE(mouse->click(kMid + 173, 29));
  EXPECT_TRUE(eventually([&] { return broadcast(kMid, 500) && broadcast(kMid - 400, 300) && broadcast(kMid + 400, 300); }))
      << "no theater";
  ASSERT_FALSE(HasFailure());

  // A click into the video (the page takes it), then the close button in
  // the theater's top trailing corner: the watch ends and the island goes
  // home. Watched again from the cast tab, the code typed reaches the
  // field, not the page that had the last click.
  ASSERT_TRUE(mouse->click(kMid, 500));
  ASSERT_TRUE(mouse->click(kMid + 611, 29));
  ASSERT_TRUE(eventually([&] {
    host.read();
    return host.phase == "waiting";
  })) << "the watch never ended: " << said(host);
  ASSERT_TRUE(mouse->move(kMid, 0));
  ASSERT_TRUE(eventually([&] { return islandShowsAt(kMid, 100); })) << "the island did not open again";
  ASSERT_TRUE(settledTo(0, kHome)) << "the island never settled open again";
  tabAt = traces(*brimlet).size();
  ASSERT_TRUE(mouse->click(kMid + 177, 24));
  ASSERT_TRUE(castTabShown(tabAt)) << "the cast tab never settled again";
  ASSERT_TRUE(typeCode("again")) << "the code typed again never reached the broadcaster: " << said(host);
  EXPECT_TRUE(eventually([&] {
    host.read();
    return broadcast(kMid - 150, 100) && broadcast(kMid + 100, 150);
  })) << "the broadcaster's screen never showed in the island again: " << said(host);
}

// Every screen of the island on this path and scale, as pictures of the top
// of the output for a person to look at: the permission page, each tab, the
// pet tab against the pet service double, the volume overlay under a sound
// server of its own, a banner. Disabled by default; run by hand with the
// peers the test needs (the pictures go to BRIMLET_LOOK_FOLDER, else
// /tmp/brimlet-look):
//   tests/support/run-test.sh build/test/tests/app/test_app_wayland --with=bus --with=net \
//     --gtest_also_run_disabled_tests --gtest_filter='*Look*'
// Each step still checks that the island shows, so a screen that does not
// come fails instead of leaving a picture of the desktop.
struct LookWayland : IslandWayland {
  int scale = 1;
  SwayServer::Options swayOptions() const override { return {.width = 1920, .height = 1080, .scale = scale}; }
  void lookAtEveryScreen() {
    const char* out = std::getenv("BRIMLET_LOOK_FOLDER");
    const std::string looks = out && *out ? out : "/tmp/brimlet-look";
    std::filesystem::create_directories(looks);
    const std::string name = GetParam() + "-scale" + std::to_string(scale) + "-";
    // Places in the layout's points; the pointer's in the output's pixels.
    const int mid = kMid / scale;
    auto point = [&](int x, int y) { return std::pair{x * scale, y * scale}; };
    auto wait = [](double s) { eventually([] { return false; }, s); };
    auto look = [&](const std::string& what) {
      const std::string png = sway->shot(0, 0, kW / scale, 600 / scale, what);
      ASSERT_FALSE(png.empty()) << "no picture of " << what;
      std::filesystem::copy_file(png, looks + "/" + name + what + ".png", std::filesystem::copy_options::overwrite_existing);
      // The island alone, at the output's own pixels.
      const std::string near = sway->shot(mid - 280, 0, 560, 500, what + "-island");
      ASSERT_FALSE(near.empty());
      std::filesystem::copy_file(near, looks + "/" + name + what + "-island.png",
                                 std::filesystem::copy_options::overwrite_existing);
    };
    // A point black on every screen: the top row, right of the centre,
    // clear of text and icons.
    auto shows = [&] { return islandShowsAt(mid + 60, 8); };
    auto click = [&](int x, int y) {
      auto [px, py] = point(x, y);
      ASSERT_TRUE(mouse->click(px, py));
    };

    PulseServer pulse;
    ASSERT_TRUE(eventually([&] { return pulse.pactl("info") == 0; })) << "no sound server";
    NuveloServiceDouble pet;
    const std::string token = "foyer-de-l-ecran-0123456789";
    pet.setJeu(R"({"ingredients": {"carotte": {"nom": "Carotte", "emoji": "🥕"}},
      "niveaux": [{"n": 1, "nom": "Graine"}, {"n": 5, "nom": "Arbre"}]})");
    pet.ajouterFoyer(token, nlohmann::json::parse(R"({"stats": {"ventre": 50, "calins": 40, "toilette": 60, "energie": 70},
      "niveau": {"n": 2, "nom": "P2", "xp": 0, "suivant": {"nom": "P3", "xp": 50}}, "xp": 10,
      "mots": [{"id": "m1", "texte": "Coucou", "lu": true}, {"id": "m2", "texte": "Tu dors ?", "lu": false}],
      "potager": [null, null, null, null, null, null]})"));
    std::filesystem::create_directories(folder + "/config");
    std::ofstream(folder + "/config/defaults.json")
        << nlohmann::json{{"VeyTavoli", {{"name", "Léa"}, {"code", "123456"}}}, {"VeyTavoliFoyer", token}}.dump();
    // The permission page first: the desktop's accessibility switch off.
    auto accessibility = [&](bool on) {
      brim::test::run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                       "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                       on ? "<true>" : "<false>"});
    };
    accessibility(false);
    start({{"PULSE_SERVER", pulse.address()}, {"VEY_NUVELO_API", pet.base()}});
    if (HasFatalFailure()) return;
    // Moved again until it opens: a window mapped under a pointer at rest
    // hears of it only at its next motion.
    ASSERT_TRUE(eventually([&] {
      return mouse->move(kMid, 2) && mouse->move(kMid, 0) && eventually(shows, 2);
    }));
    wait(1.5);
    look("00-permissions");
    accessibility(true);
    wait(2.5);
    look("01-permissions-granted");
    click(mid, 416);  // "Commencer"
    // The home is shorter than the page: the pointer back at the top.
    ASSERT_TRUE(mouse->move(kMid, 0));
    wait(1.5);
    ASSERT_TRUE(shows());
    look("02-after-permissions");
    struct Tab {
      const char* name;
      int x, y;  // from the top centre, in points
    };
    const std::vector<Tab> tabs = {{"03-home", -209, 20}, {"04-dashboard", -166, 20}, {"05-drop", -123, 20},
                                   {"06-pet", -79, 20},   {"07-cast", 177, 20},       {"08-party", 212, 20}};
    for (const Tab& t : tabs) {
      SCOPED_TRACE(t.name);
      click(mid + t.x, t.y);
      wait(1.5);
      ASSERT_TRUE(shows());
      look(t.name);
    }
    // Closed: the overlay of a volume changed by another program, then a banner.
    ASSERT_TRUE(mouse->move(kMid, 1000));
    ASSERT_TRUE(eventually([&] { return at(mid, 100 / scale) == kBelow; }));
    pulse.pactl("set-sink-volume @DEFAULT_SINK@ 30%");
    ASSERT_TRUE(eventually(shows, 10)) << "no volume overlay";
    wait(0.4);
    look("09-volume");
    ASSERT_TRUE(eventually([&] { return at(mid + 60, 8) == kBelow; })) << "the overlay never went";
    run({"curl", "-s", "http://127.0.0.1:8081/notify?msg=Bonjour%20%C3%A0%20tous%2C%20ceci%20est%20un%20message%20assez%20long%20pour%20voir%20la%20coupe"});
    ASSERT_TRUE(eventually(shows, 30)) << "no banner";
    wait(0.6);
    look("10-banner");
  }
};
struct LookWaylandScaled : LookWayland {
  LookWaylandScaled() { scale = 2; }
};
TEST_P(LookWayland, DISABLED_EveryScreen) { lookAtEveryScreen(); }
TEST_P(LookWaylandScaled, DISABLED_EveryScreen) { lookAtEveryScreen(); }
INSTANTIATE_TEST_SUITE_P(Paths, LookWayland, ::testing::Values("layer-shell", "xwayland"),
                         [](const auto& info) { return info.param == "xwayland" ? "XWayland" : "LayerShell"; });
INSTANTIATE_TEST_SUITE_P(Paths, LookWaylandScaled, ::testing::Values("layer-shell", "xwayland"),
                         [](const auto& info) { return info.param == "xwayland" ? "XWayland" : "LayerShell"; });

INSTANTIATE_TEST_SUITE_P(Paths, IslandWayland, ::testing::Values("layer-shell", "xwayland"),
                         [](const auto& info) { return info.param == "xwayland" ? "XWayland" : "LayerShell"; });
INSTANTIATE_TEST_SUITE_P(Paths, CastWayland, ::testing::Values("layer-shell", "xwayland"),
                         [](const auto& info) { return info.param == "xwayland" ? "XWayland" : "LayerShell"; });

}  // namespace
}  // namespace brim::test

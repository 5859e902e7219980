#include "ScreenFixture.h"
#include "support/BuildPaths.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

using namespace brim::test;

namespace {
// The panel hangs from the top centre of the 1728 × 1117 screen.

}  // namespace

using IslandOnScreen = ScreenFixture;

TEST_F(IslandOnScreen, PanelStatesRestHoverAndLeave) {
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  std::string state = run({"xprop", "-name", "Brimlet", "_NET_WM_STATE"});
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_STICKY"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;

  // At rest, once the launch is over, the whole panel (1320 × 868 from x 204)
  // shows the desktop.
  ASSERT_TRUE(eventually(programListening));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Rgb bg = kDesktop;
  {
    Shot shot;
    shot.save("rest.png");
    for (int y = 0; y < 868; y += 7)
      for (int x = 204; x < 1524; x += 11) ASSERT_EQ(shot.at(x, y), bg) << x << "," << y;
  }

  // Into the hot zone: the expanded home, 480 × 160, black, once its opening
  // has run (a screenshot taken as soon as it turns black catches it
  // growing).
  pointer(kMidX, 10);
  const auto expanded = [&](const Shot& shot) {
    return shot.at(kMidX - 239, 2).black() && shot.at(kMidX + 239, 2).black() && shot.at(kMidX, 158).black() &&
           shot.at(kMidX - 242, 50) == bg && shot.at(kMidX + 242, 50) == bg && shot.at(kMidX, 163) == bg;
  };
  EXPECT_TRUE(eventually([&] { return expanded(Shot()); })) << "the home never showed at 480 × 160";
  Shot().save("expanded.png");

  // Away from the island: collapsed, and the whole panel shows the desktop
  // again (the check above may have come before the first frame; this one
  // comes after the program has drawn).
  pointer(kMidX, 600);
  EXPECT_TRUE(eventually([&] { return Shot().at(kMidX, 100) == bg && Shot().at(kMidX, 5) == bg; }));
  EXPECT_TRUE(eventually([&] {
    Shot shot;
    for (int y = 0; y < 868; y += 7)
      for (int x = 204; x < 1524; x += 11)
        if (shot.at(x, y) != bg) return false;
    return true;
  })) << "the collapsed island left pixels on the desktop";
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
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));  // the input region is set before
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
  // The program cannot have started before it was spawned: the home it opens
  // a second after its launch shows a second after this at the earliest.
  const auto spawned = std::chrono::steady_clock::now();
  Program brimlet(brim::paths::kBrimlet, env({{"BRIMLET_DEMO", "music"}}));
  const Rgb bg = kDesktop;
  // The expanded home with the player: 480 × 168. Waiting for it is no
  // measure: a loaded machine may take long to start the program.
  ASSERT_TRUE(eventually([&] { return Shot().at(kMidX, 165).black(); }));
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - spawned).count(), 1.0);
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
  // The pointer does nothing in demo mode: a tick (1/30 s) would have
  // collapsed the island many times over.
  pointer(kMidX, 900);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(Shot().at(kMidX, 165).black());
}

TEST_F(IslandOnScreen, ModeWordsInAnotherLetterCaseStartTheIsland) {
  Program brimlet(brim::paths::kBrimlet, env(), {"Essai-nuvelo"});
  EXPECT_TRUE(eventually(programWindowUp));
  EXPECT_TRUE(brimlet.alive());
}

namespace {

// The island's bottom edge as the program reports it to its sibling apps on
// the session bus, stamped when each report arrives (in the bus's worker
// thread, not when the test next looks): the program's own timeline of its
// shape, free of screenshot and process-start delays.
class BottomReports {
 public:
  struct Report {
    double bottom;
    std::chrono::steady_clock::time_point at;
  };

  BottomReports() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return;
    // The match rule that brings the signals to this connection.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kInterface, "Post", "/com/kavenor/suite", nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE,
                                                       [](GDBusConnection*, const char*, const char*, const char*,
                                                          const char*, GVariant*, gpointer) {},
                                                       nullptr, nullptr);
    // The filter may still run in the worker thread while it is removed: it
    // owns a share of what it writes to.
    filter_ = g_dbus_connection_add_filter(bus_, &BottomReports::filter, new std::shared_ptr<State>(state_),
                                           [](gpointer d) { delete static_cast<std::shared_ptr<State>*>(d); });
  }
  ~BottomReports() {
    if (!bus_) return;
    g_dbus_connection_remove_filter(bus_, filter_);
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
  bool connected() const { return bus_ != nullptr; }
  std::vector<Report> reports() const {
    std::lock_guard lock(state_->mutex);
    return state_->reports;
  }

  // The first report of `bottom` at or after index `from`, and the next
  // report of another value; none until both have come.
  std::optional<std::pair<Report, Report>> span(double bottom, std::size_t from) const {
    auto all = reports();
    std::optional<Report> start;
    for (std::size_t i = from; i < all.size(); ++i) {
      if (!start && all[i].bottom == bottom) start = all[i];
      else if (start && all[i].bottom != bottom) return std::pair{*start, all[i]};
    }
    return std::nullopt;
  }

 private:
  static constexpr const char* kInterface = "com.kavenor.suite.Distributed";

  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto now = std::chrono::steady_clock::now();
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
    if (g_strcmp0(g_dbus_message_get_interface(message), kInterface) != 0) return message;
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv})"))) return message;
    const char* name = nullptr;
    GVariant* info = nullptr;
    g_variant_get(body, "(&s@a{sv})", &name, &info);
    double bottom = 0;
    if (g_strcmp0(name, "com.kavenor.suite.notch") == 0 && g_variant_lookup(info, "bottom", "d", &bottom)) {
      auto& state = **static_cast<std::shared_ptr<State>*>(data);
      std::lock_guard lock(state.mutex);
      state.reports.push_back({bottom, now});
    }
    g_variant_unref(info);
    return message;
  }

  struct State {
    std::mutex mutex;
    std::vector<Report> reports;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  guint filter_ = 0;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One pixel of the screen, read alone: a whole-screen shot takes seconds in
// a starved sanitized process, long enough to miss a banner between two looks.
Rgb pixelAt(int x, int y) {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return {-1, -1, -1};
  Display* d = GDK_DISPLAY_XDISPLAY(gdk);
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return {-1, -1, -1};
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
}

// The banner (380 × 90 under the top edge) on the screen.
bool homeBannerShows() { return pixelAt(kMidX - 185, 60).black(); }

}  // namespace

// How long a banner stays is the program's own timing, read from its reports
// of the island's bottom edge: 90 while the banner shows, then the next shape.
// The banner's clock starts when the program takes the notice, after the test
// sent it and before the 90 report; it ends before the next report, which
// comes within a turn of the program's loop. So the time from sending to the
// end report cannot be shorter than the banner's time, and the time between
// the two reports cannot be longer by more than the end's latency: neither
// bound depends on how fast the notice travelled or the first frame was
// drawn. The latency allowed is what a starved sanitized process may take for
// a turn, kept under the 1.5 s between the two sources' times, so that a
// notice held for the other source's time still fails.
TEST_F(IslandOnScreen, BannersStayForTheirSourcesTime) {
  BottomReports reports;
  ASSERT_TRUE(reports.connected());
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  constexpr double kBannerBottom = 90;
  constexpr double kEndLatency = 1.25;
  struct Case {
    const char* name;
    std::function<void()> raise;
    double seconds;
  };
  const Case cases[] = {
      {"a program notice through the local endpoint",
       [] { run({"curl", "-s", "http://127.0.0.1:8081/notify?msg=Bonjour"}); }, 4.5},
      {"the sibling messaging app's unread count",
       [] {
         run({"gdbus", "emit", "--session", "--object-path", "/com/kavenor/suite", "--signal",
              "com.kavenor.suite.Distributed.Post", "fr.dravo.Parlorin.nonLus", "{'nombre': <int32 3>}"});
       },
       6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t from = reports.reports().size();
    const auto sent = std::chrono::steady_clock::now();
    c.raise();
    // On screen, then gone again.
    ASSERT_TRUE(eventually(homeBannerShows)) << "the banner never showed";
    Shot().save(std::string("banner-") + std::to_string(int(c.seconds * 10)) + ".png");
    ASSERT_TRUE(eventually([] { return !homeBannerShows(); })) << "the banner never left";
    ASSERT_TRUE(eventually([&] { return reports.span(kBannerBottom, from).has_value(); }))
        << "the program never reported the banner's shape and the next one";
    auto [shown, next] = *reports.span(kBannerBottom, from);
    std::string seen;
    for (const auto& r : reports.reports())
      if (r.at >= sent) seen += std::to_string(r.bottom) + " at " + std::to_string(seconds(r.at - sent)) + " s; ";
    EXPECT_GE(seconds(next.at - sent), c.seconds) << seen;
    EXPECT_LE(seconds(next.at - shown.at), c.seconds + kEndLatency) << seen;
  }
}

TEST_F(IslandOnScreen, CollapsedMusicKeepsItsBarsMoving) {
  // A player on the session bus plays a track; the collapsed island shows
  // it in its wings, and the equalizer there keeps moving on screen.
  std::string dir = ::testing::TempDir() + "bars-" + std::to_string(getpid());
  g_mkdir_with_parents(dir.c_str(), 0700);
  std::string ready = dir + "/ready";
  GSubprocess* player = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, "/usr/bin/python3",
                                         (std::string(brim::paths::kSourceDir) + "/tests/support/fake_bus_peer.py").c_str(), "mpris", "rhythmbox",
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
  ASSERT_TRUE(eventually([&] { return g_file_test(ready.c_str(), G_FILE_TEST_EXISTS); }));
  Program brimlet(brim::paths::kBrimlet, env());
  // The wings: the notch's 180 points and 28 on each side, 32 tall.
  ASSERT_TRUE(eventually([] { Shot s; return s.at(kMidX - 105, 2).black() && s.at(kMidX + 105, 2).black(); }));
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

namespace {
// What the program's trace tells of one warp: the X server's time of the
// motion it read, and the first frame drawn once its window was cut to the
// island again (on the monotonic clock).
struct Opening {
  std::optional<double> motion, drawn;
};
Opening openingAfter(const std::vector<Trace>& lines, std::size_t from) {
  Opening o;
  bool cut = false;
  for (std::size_t i = from; i < lines.size() && !o.drawn; ++i) {
    std::istringstream words(lines[i].what);
    std::string verb;
    words >> verb;
    if (!o.motion && verb == "pointer") {
      std::string motion;
      double serverMs = 0;
      if (words >> motion >> serverMs) {
        // The server's milliseconds are the monotonic clock's on Xorg and
        // Xvfb; another server's are not: then the moment it was read.
        const double at = serverMs / 1000;
        o.motion = std::abs(at - lines[i].t) < 5 ? at : lines[i].t;
      }
    } else if (verb == "shape") {
      double x, y, w = 0, h = 0;
      words >> x >> y >> w >> h;
      cut = w > 0 && h > 0;
    } else if (cut && verb == "image") {
      o.drawn = lines[i].t;
    }
  }
  return o;
}
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

// A pointer warped to the top centre (xdotool moves the pointer so; remote
// desktops and accessibility tools too) sends no raw motion: the paused
// tick still wakes, decides at once, and the island shows within 0.3 s.
// Timed on the program's own trace, from the X server's time of the motion
// to the first frame drawn in the window cut to the island, so that a
// loaded machine slows xdotool's start and this test's polling, not the
// figure; the time from before xdotool starts is bounded more loosely.
TEST_F(IslandOnScreen, APointerWarpOpensTheIslandAtOnce) {
  Program brimlet(brim::paths::kBrimlet, env({{"BRIMLET_TRACE", "pointer,shape"}}));
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  auto lines = [&] { return traces(brimlet); };
  // Away, collapsed and cut to nothing, and the tick paused since (it
  // wakes before it collapses the island).
  auto awayAndPaused = [&] {
    pointer(kMidX, 600);
    return eventually([&] {
      bool nothing = false, paused = false;
      for (const Trace& t : lines()) {
        if (t.what.rfind("shape ", 0) == 0) nothing = t.what == "shape 0 0 0 0";
        if (t.what == "tick paused") paused = true;
        if (t.what == "tick woken") paused = false;
      }
      return nothing && paused;
    });
  };
  // The first opening builds what the open island shows (text, pictures):
  // not the wake's time, so not timed.
  ASSERT_TRUE(awayAndPaused());
  const std::size_t first = lines().size();
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([&] { return openingAfter(lines(), first).drawn.has_value(); })) << "the island never opened";

  std::vector<double> program, outside;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    ASSERT_TRUE(awayAndPaused()) << "the tick never paused";
    const std::size_t from = lines().size();
    const double sent = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    pointer(kMidX, 10);
    Opening o;
    ASSERT_TRUE(eventually([&] {
      o = openingAfter(lines(), from);
      return o.drawn.has_value();
    })) << "the island never opened";
    ASSERT_TRUE(o.motion.has_value()) << "opened without reading the warp's motion (by the check of each second)";
    program.push_back(*o.drawn - *o.motion);
    outside.push_back(*o.drawn - sent);
    std::cout << "opened " << program.back() << " s after the motion, " << outside.back()
              << " s after xdotool started\n";
  }
  // A tick woken only by the check of each second would take half a second
  // in the middle case.
  EXPECT_LT(median(program), 0.3);
  EXPECT_LT(median(outside), 0.6);
}

// A pointer flicked up against the screen's edge stops on the top row: that
// row is in the hot zone, at its middle and at its last column, and the
// island opens there whole (the README's screenshot command puts it there).
TEST_F(IslandOnScreen, TheTopRowOpensTheIsland) {
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  const Rgb bg = kDesktop;
  const auto open = [](const Shot& s) {
    return s.at(kMidX - 239, 2).black() && s.at(kMidX + 239, 2).black() && s.at(kMidX, 158).black();
  };
  for (int x : {kMidX, kMidX + 149}) {
    SCOPED_TRACE(x);
    pointer(x, 0);
    EXPECT_TRUE(eventually([&] { return open(Shot()); })) << "the top row did not open the island";
    Shot().save("top-row-" + std::to_string(x) + ".png");
    pointer(kMidX, 600);
    ASSERT_TRUE(eventually([&] { return Shot().at(kMidX, 100) == bg; }));
  }
}

// How the README stops a running Brimlet: the Quit call on its bus name.
TEST_F(IslandOnScreen, TheQuitCallOnItsBusNameEndsTheProgram) {
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  run({"gdbus", "call", "--session", "--dest", "com.kavenor.brimlet", "--object-path", "/com/kavenor/brimlet/Instance",
       "--method", "com.kavenor.brimlet.Instance.Quit"});
  EXPECT_TRUE(brimlet.exited(kPeerWait)) << "still running after Quit";
}

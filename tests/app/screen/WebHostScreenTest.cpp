// The cast page's host process (brimlet-webhost) as the desktop sees it:
// no window of its own, ever, with or without a window manager; the focus
// stays where the user left it; and nothing its page does puts a window on
// the desktop.
#include "ScreenFixture.h"
#include "platform/WebHostView.h"
#include "support/BuildPaths.h"
#include "support/TestHttpServer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

using namespace brim::test;

// Named: the sources of this program are compiled a few to one file.
namespace webhost_screen {

// The cast tab's button in the expanded home's tab bar, and the broadcast
// box ("Diffuser") in the left half of the cast tab under it.
constexpr int kCastTabX = kMidX + 177, kTabY = 24;
constexpr int kBroadcastX = kMidX - 115, kBroadcastY = 120;
// The close button over a watched screen (see CastOnScreenTest).
constexpr int kCloseX = kMidX + 240 - 14 - 15, kButtonY = 14 + 15;

// A cast page that tells the test what happens to it (by the paths it
// fetches): "/ready" once it said ready, "/hosted" when told to host,
// "/clicked", "/hovered" and "/menu" for the pointer's doings. Served with
// LIVE true, it says a watched screen is live: a red page stands for the
// video, a list box over its left half, a text with a tooltip over its
// right half.
constexpr const char* kPage = R"(<!doctype html>
<html><body style="margin:0;background:rgb(230,40,40);height:100vh">
<select id="s" style="position:fixed;left:0;top:80px;width:40%;height:200px;font-size:40px">
<option>un</option><option>deux</option><option>trois</option></select>
<div id="t" title="Astuce" style="position:fixed;left:50%;top:80px;width:40%;height:200px">texte</div>
<script>
const tell = (what) => fetch("/" + what).catch(() => {});
window.veyCast = {host() { tell("hosted"); }, join(c) {}, stop() {}};
const say = m => window.webkit.messageHandlers.veyCast.postMessage(m);
document.getElementById("s").addEventListener("mousedown", () => tell("clicked"));
document.getElementById("t").addEventListener("mouseover", () => tell("hovered"));
document.addEventListener("contextmenu", () => tell("menu"));
window.addEventListener("beforeunload", (e) => { e.preventDefault(); e.returnValue = "Vraiment ?"; });
say({type: "ready"});
tell("ready");
if (LIVE) say({type: "status", phase: "live"});
</script></body></html>
)";

std::string focusedName() { return run({"xdotool", "getwindowfocus", "getwindowname"}); }

// The windows the window manager manages, by WM_CLASS.
std::vector<std::string> clientClasses() {
  std::vector<std::string> out;
  std::istringstream ids(run({"xprop", "-root", "_NET_CLIENT_LIST"}));
  for (std::string word; ids >> word;) {
    if (word.rfind("0x", 0) != 0) continue;
    if (word.back() == ',') word.pop_back();
    out.push_back(run({"xprop", "-id", word, "WM_CLASS"}));
  }
  return out;
}
bool hostIsAClient() {
  auto classes = clientClasses();
  return std::any_of(classes.begin(), classes.end(),
                     [](const std::string& c) { return c.find("brimlet-webhost") != std::string::npos; });
}

// The windows that can be seen on the desktop: the root window's viewable children.
std::set<unsigned long> shownTopLevels() {
  std::set<unsigned long> shown;
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) shown.insert(children[i]);
    }
    XFree(children);
  }
  return shown;
}

struct CastHost : ScreenFixture {
  brim::TestHttpServer site;

  // The program with the cast page served here (live: a watched screen).
  std::unique_ptr<Program> start(bool live = false) {
    std::string page = kPage;
    page.replace(page.find("LIVE"), 4, live ? "true" : "false");
    site.reply("GET", "/brimlet-cast-bridge.html",
               {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = page});
    for (const char* p : {"/ready", "/hosted", "/clicked", "/hovered", "/menu"}) site.reply("GET", p, {.status = 204});
    writeSettings({{"vey.system.castURL", "http://127.0.0.1:" + std::to_string(site.port())}});
    return std::make_unique<Program>(brim::paths::kBrimlet, env());
  }
  int fetched(const std::string& path) {
    auto got = site.received();
    return int(std::count_if(got.begin(), got.end(), [&](const auto& r) { return r.path == path; }));
  }
  // Opens the island on the cast tab and waits for its page to say ready.
  void openCastTab() {
    pointer(kMidX, 10);
    ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100).black(); })) << "the island never opened";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    pointer(kCastTabX, kTabY);
    run({"xdotool", "click", "1"});
    ASSERT_TRUE(eventually([&] { return fetched("/ready") > 0; })) << "the cast page never said ready";
  }
  void collapse() {
    pointer(kMidX, 900);
    ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100) == kDesktop; })) << "the island never closed";
  }
};

}  // namespace webhost_screen

using namespace webhost_screen;

TEST_F(CastHost, UnderAWindowManagerTheCastTabLeavesTheFocusWhereItWasAndTheHostIsNoClient) {
  ASSERT_TRUE(brim::WebHostView::available());
  Program wm("/usr/bin/openbox", {}, {"--sm-disable"});
  ASSERT_TRUE(eventually([] { return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; }));
  Typist typist;
  ASSERT_TRUE(eventually([] { return focusedName().rfind("typist", 0) == 0; })) << focusedName();
  auto brimlet = start();
  ASSERT_TRUE(eventually(programWindowUp));

  openCastTab();
  // "Diffuser": the page is given the focus before it is told to host.
  pointer(kBroadcastX, kBroadcastY);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually([&] { return fetched("/hosted") > 0; })) << "the page was never told to host";
  Shot().save("cast-host-openbox.png");
  EXPECT_FALSE(hostIsAClient()) << "the host's window is managed";
  EXPECT_EQ(focusedName().find("brimlet-webhost"), std::string::npos) << focusedName();

  // Away: the typist has the keyboard again and gets the next key.
  collapse();
  EXPECT_TRUE(eventually([] { return focusedName().rfind("typist", 0) == 0; })) << focusedName();
  run({"xdotool", "key", "a"});
  EXPECT_TRUE(eventually([&] { return typist.keys == 1; }));
  EXPECT_FALSE(hostIsAClient()) << "the host's window is managed";
}

TEST_F(CastHost, WithoutAWindowManagerAClickAfterTheCastTabReachesTheWindowBelow) {
  ASSERT_TRUE(brim::WebHostView::available());
  // The desktop window records where it is clicked.
  using Clicks = std::vector<std::pair<int, int>>;
  Clicks clicks;
  gtk_widget_add_events(desktop, GDK_BUTTON_PRESS_MASK);
  auto recorded = +[](GtkWidget*, GdkEventButton* e, gpointer d) -> gboolean {
    static_cast<Clicks*>(d)->emplace_back(int(e->x_root), int(e->y_root));
    return TRUE;
  };
  g_signal_connect(desktop, "button-press-event", G_CALLBACK(recorded), &clicks);
  auto brimlet = start();
  ASSERT_TRUE(eventually(programWindowUp));
  const auto before = shownTopLevels();

  openCastTab();
  pointer(kBroadcastX, kBroadcastY);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually([&] { return fetched("/hosted") > 0; })) << "the page was never told to host";
  EXPECT_EQ(shownTopLevels(), before) << "a window of the host's is on the desktop";
  collapse();

  pointer(100, 100);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually([&] { return !clicks.empty(); })) << "the click went elsewhere";
  EXPECT_EQ(clicks.front(), (std::pair<int, int>{100, 100}));
  Shot().save("cast-host-nowm.png");
  EXPECT_EQ(shownTopLevels(), before) << "a window of the host's is on the desktop";
}

TEST_F(CastHost, NothingAWatchedPageDoesWithThePointerPutsAWindowOnTheDesktop) {
  ASSERT_TRUE(brim::WebHostView::available());
  auto brimlet = start(true);
  ASSERT_TRUE(eventually(programWindowUp));
  const auto before = shownTopLevels();
  openCastTab();
  ASSERT_TRUE(eventually([] {
    Rgb p = Shot().at(kMidX - 200, 50);
    return p.r > 200 && p.g < 80 && p.b < 80;
  })) << "the watched screen never showed";

  // A list box opened, a tooltip waited for, a context menu asked for.
  pointer(kMidX - 150, 150);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually([&] { return fetched("/clicked") > 0; })) << "the click never reached the page";
  EXPECT_EQ(shownTopLevels(), before) << "the list box opened on the desktop";
  pointer(kMidX + 100, 150);
  pointer(kMidX + 110, 155);
  ASSERT_TRUE(eventually([&] { return fetched("/hovered") > 0; })) << "the pointer never reached the page";
  // A tooltip comes after the pointer rests about a second.
  eventually([] { return false; }, 2.5);
  EXPECT_EQ(shownTopLevels(), before) << "the tooltip showed on the desktop";
  run({"xdotool", "click", "3"});
  ASSERT_TRUE(eventually([&] { return fetched("/menu") > 0; })) << "the right click never reached the page";
  eventually([] { return false; }, 1);
  EXPECT_EQ(shownTopLevels(), before) << "a menu showed on the desktop";
  Shot().save("cast-host-watched.png");

  // Closing the watch loads the page again: its question before it is left
  // (it had the user's clicks) is answered without the user.
  const int loads = fetched("/brimlet-cast-bridge.html");
  pointer(kCloseX, kButtonY);
  run({"xdotool", "click", "1"});
  ASSERT_TRUE(eventually([&] { return fetched("/ready") > 1; })) << "the page was never left";
  EXPECT_GT(fetched("/brimlet-cast-bridge.html"), loads);
  EXPECT_EQ(shownTopLevels(), before) << "a question showed on the desktop";
  EXPECT_TRUE(brimlet->alive());
}

// The island over a focused full-screen window under real window managers:
// whatever the island shows (a banner, the open island) is in front of it;
// at rest the full-screen window shows.
#include "ScreenFixture.h"
#include "support/BuildPaths.h"

using namespace brim::test;

namespace {

const Rgb kFullScreen{200, 40, 40};

// Another application's window, full-screen and focused.
struct FullScreenWindow {
  GtkWidget* window = nullptr;
  FullScreenWindow() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "plein-ecran");
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background: rgb(200,40,40); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_show_all(window);
    gtk_window_fullscreen(GTK_WINDOW(window));
    activate();
  }
  ~FullScreenWindow() { gtk_widget_destroy(window); }
  // Asked of the window manager, as a click on it would.
  void activate() { run({"xdotool", "search", "--name", "^plein-ecran$", "windowactivate"}); }
  static bool focused() { return run({"xdotool", "getactivewindow", "getwindowname"}).rfind("plein-ecran", 0) == 0; }
  // Covers the whole screen, top centre and the desktop's corner alike.
  static bool covers() {
    Shot s;
    return s.at(kMidX, 60) == kFullScreen && s.at(kMidX, 2) == kFullScreen && s.at(20, 1000) == kFullScreen;
  }
};

struct AboveFullScreen : ScreenFixture, ::testing::WithParamInterface<std::vector<std::string>> {
  // The window managers that composite do it themselves, or not at all.
  AboveFullScreen() { startsCompositor = false; }
};

// The banner (380 × 90 under the top edge) and the open home (480 × 160).
bool bannerShows() {
  Shot s;
  return s.at(kMidX - 185, 60).black() && s.at(kMidX + 185, 60).black() && s.at(kMidX - 200, 60) == kFullScreen;
}
bool openShows() {
  Shot s;
  return s.at(kMidX, 150).black() && s.at(kMidX - 235, 10).black() && s.at(kMidX + 235, 10).black();
}

}  // namespace

TEST_P(AboveFullScreen, WhatTheIslandShowsIsInFrontOfAFocusedFullScreenWindow) {
  auto argv = GetParam();
  Program wm(argv.front(), {}, std::vector<std::string>(argv.begin() + 1, argv.end()));
  ASSERT_TRUE(eventually([] {
    return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
  }));
  FullScreenWindow full;
  ASSERT_TRUE(eventually(FullScreenWindow::covers)) << "the window never went full-screen";
  ASSERT_TRUE(eventually(FullScreenWindow::focused));

  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(eventually(programWindowUp));
  ASSERT_TRUE(eventually(programListening));
  // The user goes back to the full-screen window: the window manager raises it.
  full.activate();
  ASSERT_TRUE(eventually(FullScreenWindow::focused));
  ASSERT_TRUE(eventually(FullScreenWindow::covers)) << "at rest nothing of the island shows";

  run({"curl", "-s", "http://127.0.0.1:8081/notify?msg=Bonjour"});
  const bool banner = eventually(bannerShows);
  Shot().save("banner.png");
  ASSERT_TRUE(banner) << "the banner never showed over the full-screen window";
  // Activated again while the banner shows, the full-screen window comes
  // up, and the banner in front of it again.
  full.activate();
  EXPECT_TRUE(eventually(bannerShows)) << "the banner went behind the full-screen window";
  ASSERT_TRUE(eventually([] { return !bannerShows(); })) << "the banner never left";

  pointer(kMidX, 10);
  const bool open = eventually(openShows);
  Shot().save("open.png");
  ASSERT_TRUE(open) << "the open island never showed over the full-screen window";
  EXPECT_TRUE(FullScreenWindow::focused()) << "opening the island took the keyboard";
  pointer(kMidX, 600);
  EXPECT_TRUE(eventually(FullScreenWindow::covers)) << "the island never closed";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, AboveFullScreen,
                         ::testing::Values(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                           std::vector<std::string>{"/usr/bin/xfwm4", "--compositor=off",
                                                                    "--sm-client-disable"},
                                           std::vector<std::string>{"/usr/bin/metacity", "--sm-disable"}),
                         [](const auto& info) { return std::filesystem::path(info.param.front()).filename().string(); });

#pragma once
// Runs the real program on the test's own X server (with a compositor, so
// transparency is real) and private session bus, and looks at the screen.
#include <cairo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace brim::test {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  bool black() const { return r < 8 && g < 8 && b < 8; }
};

// Polls a condition of real peers (processes, the X server) until it holds.
inline bool eventually(const std::function<bool()>& pred, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return pred();
}

inline std::string run(std::vector<std::string> argv) {
  std::vector<const char*> a;
  for (auto& s : argv) a.push_back(s.c_str());
  a.push_back(nullptr);
  GSubprocess* p =
      g_subprocess_newv(a.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), nullptr);
  if (!p) return {};
  char* out = nullptr;
  g_subprocess_communicate_utf8(p, nullptr, nullptr, &out, nullptr, nullptr);
  std::string s = out ? out : "";
  g_free(out);
  g_object_unref(p);
  return s;
}

// A screenshot of the whole X screen.
struct Shot {
  cairo_surface_t* s = nullptr;
  Shot() {
    std::string path = ::testing::TempDir() + "shot-" + std::to_string(getpid()) + ".png";
    for (int attempt = 0; attempt < 3; ++attempt) {
      run({XSHOT, path});
      s = cairo_image_surface_create_from_png(path.c_str());
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return;
      cairo_surface_destroy(s);
      s = nullptr;
    }
  }
  ~Shot() {
    if (s) cairo_surface_destroy(s);
  }
  // {-1, -1, -1} when no screenshot could be taken.
  Rgb at(int x, int y) const {
    if (!s) return {-1, -1, -1};
    auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    uint32_t p = reinterpret_cast<uint32_t*>(row)[x];
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  }
  void save(const std::string& name) const {
    if (!s) return;
    cairo_surface_write_to_png(s, (::testing::TempDir() + name).c_str());
  }
};

struct Program {
  GSubprocess* proc = nullptr;
  Program(const std::string& exe, const std::map<std::string, std::string>& env = {},
          std::vector<std::string> args = {}) {
    GSubprocessLauncher* l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
    for (auto& [k, v] : env) g_subprocess_launcher_setenv(l, k.c_str(), v.c_str(), TRUE);
    std::vector<const char*> argv{exe.c_str()};
    for (auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    proc = g_subprocess_launcher_spawnv(l, argv.data(), nullptr);
    g_object_unref(l);
  }
  // GSubprocess forgets the identifier once the process is reaped.
  bool alive() const { return proc && g_subprocess_get_identifier(proc) != nullptr; }
  bool exited(double seconds) {
    return eventually([&] { return !alive(); }, seconds);
  }
  ~Program() {
    if (!proc) return;
    g_subprocess_send_signal(proc, SIGTERM);
    if (!exited(5)) g_subprocess_force_exit(proc);
    g_subprocess_wait(proc, nullptr, nullptr);
    g_object_unref(proc);
  }
};

// The desktop colour behind everything: what a transparent pixel shows.
inline const Rgb kDesktop{48, 96, 160};

// The X server of the test gets a compositor and a plain desktop window for
// as long as the fixture lives.
struct ScreenFixture : ::testing::Test {
  GSubprocess* compositor = nullptr;
  GtkWidget* desktop = nullptr;
  std::string config;
  // Screens without a compositor: the fixture of such a test clears it.
  bool startsCompositor = true;

  void startCompositor() {
    if (!compositor) compositor = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, "xcompmgr", nullptr);
  }

  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    if (startsCompositor) startCompositor();
    desktop = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(desktop), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(desktop), 1728, 1117);
    gtk_window_move(GTK_WINDOW(desktop), 0, 0);
    gtk_window_set_accept_focus(GTK_WINDOW(desktop), FALSE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background: rgb(48,96,160); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(desktop), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_show_all(desktop);
    ASSERT_TRUE(eventually([] { return Shot().at(20, 1000) == kDesktop; }, 20)) << "no desktop";
    config = ::testing::TempDir() + "brimlet-config-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The desktop's accessibility switch on, so no permission is missing.
    run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
         "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"});
    pointer(864, 600);
  }
  void TearDown() override {
    if (desktop) gtk_widget_destroy(desktop);
    if (compositor) {
      g_subprocess_force_exit(compositor);
      g_subprocess_wait(compositor, nullptr, nullptr);
      g_object_unref(compositor);
    }
  }
  static void pointer(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}); }
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    extra["BRIMLET_CONFIG_DIR"] = config;
    return extra;
  }
};

}  // namespace brim::test

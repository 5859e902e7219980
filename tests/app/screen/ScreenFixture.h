#pragma once
// Runs the real program on the test's own X server (with a compositor, so
// transparency is real) and private session bus, and looks at the screen.
#include <cairo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <nlohmann/json.hpp>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
// Xlib's short macro names collide with GoogleTest's own.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brim::test {

// The middle of the 1728-point screen the tests give the program.
constexpr int kMidX = 864;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  bool black() const { return r < 8 && g < 8 && b < 8; }
};
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// How long a wait for something that must happen may last. It only runs out
// when something is wrong, so it costs nothing while the tests pass; and on
// two cores shared with a build, the sanitized program takes over 30 s to
// show its window (about 4 s of CPU at a sixth of a core).
inline constexpr double kPeerWait = 180;

// Polls a condition of real peers (processes, the X server) until it holds,
// turning this process's main loop meanwhile.
inline bool eventually(const std::function<bool()>& pred, double seconds = kPeerWait) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return pred();
}

// Waits until value() has stayed the same for `still` seconds (an animation
// has settled).
inline bool settles(const std::function<int()>& value, double seconds = kPeerWait, double still = 0.3) {
  using Clock = std::chrono::steady_clock;
  int last = value();
  auto since = Clock::now();
  return eventually([&] {
    int v = value();
    if (v != last) {
      last = v;
      since = Clock::now();
    }
    return std::chrono::duration<double>(Clock::now() - since).count() >= still;
  }, seconds);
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

// Where the current test keeps its files (settings, screenshots): a private
// folder of its own, so suites run side by side share nothing.
inline std::string& testFolder() {
  static std::string folder;
  return folder;
}

// Shared-memory images the X server writes screenshots into. Polling loops
// take a screenshot every 40 ms; sent over the socket, a whole screen (8 MB)
// was copied by the kernel, then into a fresh buffer twice, which was most
// of what a screen test cost the processor. An image is lent to one Shot at
// a time and comes back to the pool when it goes.
struct ShmShots {
  struct Image {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool lent = false;
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // At exit the server may be gone: it lets go of the segment when the
    // connection closes; this process only unmaps it.
    ~Image() {
      if (!image) return;
      image->data = nullptr;
      XDestroyImage(image);
      if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
    }
  };
  std::vector<std::unique_ptr<Image>> images;

  static ShmShots& pool() {
    static ShmShots p;
    return p;
  }
  // nullptr when the server has no MIT-SHM or the segment cannot be had.
  Image* lend(GdkDisplay* gdk, int width, int height, Visual* visual, int depth) {
    Display* d = GDK_DISPLAY_XDISPLAY(gdk);
    for (auto& i : images)
      if (!i->lent && i->display == d && i->image->width == width && i->image->height == height) {
        i->lent = true;
        return i.get();
      }
    if (!XShmQueryExtension(d)) return nullptr;
    auto i = std::make_unique<Image>();
    i->display = d;
    i->image = XShmCreateImage(d, visual, unsigned(depth), ZPixmap, nullptr, &i->segment, unsigned(width), unsigned(height));
    if (!i->image) return nullptr;
    i->segment.shmaddr = nullptr;
    i->segment.shmid = shmget(IPC_PRIVATE, std::size_t(i->image->bytes_per_line) * std::size_t(height), IPC_CREAT | 0600);
    if (i->segment.shmid < 0) return nullptr;
    i->segment.shmaddr = i->image->data = static_cast<char*>(shmat(i->segment.shmid, nullptr, 0));
    i->segment.readOnly = 0;
    // A server that cannot reach the segment answers with an error, which
    // GDK would otherwise take as fatal.
    gdk_x11_display_error_trap_push(gdk);
    bool attached = i->segment.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &i->segment);
    XSync(d, 0);
    if (gdk_x11_display_error_trap_pop(gdk) != 0) attached = false;
    // Gone with the last detach, even if this process dies first.
    shmctl(i->segment.shmid, IPC_RMID, nullptr);
    if (!attached) return nullptr;
    i->lent = true;
    images.push_back(std::move(i));
    return images.back().get();
  }
  void giveBack(Image* i) { i->lent = false; }
};

// A screenshot of the whole X screen, read in this process (the fixture has
// connected GTK to the test's X server): a few milliseconds, so polling
// loops look often. The root window's image holds what the compositor drew.
struct Shot {
  cairo_surface_t* s = nullptr;
  ShmShots::Image* shm = nullptr;
  Shot() {
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return;
    Display* d = GDK_DISPLAY_XDISPLAY(gdk);
    Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, root, &a)) return;
    shm = ShmShots::pool().lend(gdk, a.width, a.height, a.visual, a.depth);
    if (shm) {
      XImage* img = shm->image;
      if (direct(img) && img->bytes_per_line == cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, a.width) &&
          XShmGetImage(d, root, img, 0, 0, AllPlanes)) {
        s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img->data), CAIRO_FORMAT_RGB24,
                                                a.width, a.height, img->bytes_per_line);
        return;
      }
      ShmShots::pool().giveBack(shm);
      shm = nullptr;
    }
    XImage* img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return;
    s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int j = 0; j < a.height; ++j) {
      auto* row = reinterpret_cast<uint32_t*>(data + j * stride);
      if (direct(img)) {
        std::memcpy(row, img->data + j * img->bytes_per_line, std::size_t(a.width) * 4);
      } else {
        for (int i = 0; i < a.width; ++i) row[i] = uint32_t(XGetPixel(img, i, j)) & 0xFFFFFF;
      }
    }
    cairo_surface_mark_dirty(s);
    XDestroyImage(img);
  }
  ~Shot() {
    if (s) cairo_surface_destroy(s);
    if (shm) ShmShots::pool().giveBack(shm);
  }
  // Pixels as cairo lays out RGB24 ones, so rows can be used as they came.
  static bool direct(const XImage* img) {
    return img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
           img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;
  // {-1, -1, -1} when no screenshot could be taken.
  Rgb at(int x, int y) const {
    if (!s || x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s))
      return {-1, -1, -1};
    auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    uint32_t p = reinterpret_cast<uint32_t*>(row)[x];
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  }
  // Kept in the test's folder, which stays when the test fails.
  void save(const std::string& name) const {
    if (!s || testFolder().empty()) return;
    cairo_surface_write_to_png(s, (testFolder() + "/" + name).c_str());
  }
};

// The program as a process of its own. What it writes to standard error
// goes to a file in the test's folder, is copied to the test's output when it
// ends, and fails the test when it holds a sanitizer report (a crash the
// screen alone may not show).
struct Program {
  GSubprocess* proc = nullptr;
  std::string errors;
  Program(const std::string& exe, const std::map<std::string, std::string>& env = {},
          std::vector<std::string> args = {}) {
    GSubprocessLauncher* l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
    // The test's own switch-off of the accessibility bridge (see
    // ScreenFixture) is not the program's.
    g_subprocess_launcher_unsetenv(l, "NO_AT_BRIDGE");
    for (auto& [k, v] : env) g_subprocess_launcher_setenv(l, k.c_str(), v.c_str(), TRUE);
    static int counter = 0;
    if (!testFolder().empty()) {
      errors = testFolder() + "/program-" + std::to_string(++counter) + ".err";
      g_subprocess_launcher_set_stderr_file_path(l, errors.c_str());
    }
    std::vector<const char*> argv{exe.c_str()};
    for (auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    proc = g_subprocess_launcher_spawnv(l, argv.data(), nullptr);
    g_object_unref(l);
  }
  void printStacks() const {
    const char* id = g_subprocess_get_identifier(proc);
    gchar* gdb = g_find_program_in_path("gdb");
    g_free(gdb);
    if (!id || !gdb) return;
    std::string out;
    gchar* text = nullptr;
    const gchar* argv[] = {"timeout", "60", "gdb", "-p", id, "-batch", "-nx", "-ex", "thread apply all bt 30", nullptr};
    if (g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                     nullptr, &text, nullptr, nullptr, nullptr)) {
      out = text ? text : "";
      g_free(text);
    }
    std::cerr << "The program's threads when the test failed:\n" << out << "\n";
  }
  // GSubprocess forgets the identifier once the process is reaped.
  bool alive() const { return proc && g_subprocess_get_identifier(proc) != nullptr; }
  bool exited(double seconds) {
    return eventually([&] { return !alive(); }, seconds);
  }
  ~Program() {
    if (!proc) return;
    // A program that failed its test while still running says where it is.
    if (::testing::Test::HasFailure() && alive()) printStacks();
    g_subprocess_send_signal(proc, SIGTERM);
    if (!exited(5)) g_subprocess_force_exit(proc);
    g_subprocess_wait(proc, nullptr, nullptr);
    g_object_unref(proc);
    if (errors.empty()) return;
    std::ifstream in(errors, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cerr << text;
    EXPECT_EQ(text.find("runtime error:"), std::string::npos) << "the program met undefined behaviour";
    EXPECT_EQ(text.find("ERROR: AddressSanitizer"), std::string::npos) << "the program met a memory error";
  }
};

// The program's panel is on the screen.
inline bool programWindowUp() {
  return run({"xwininfo", "-name", "Brimlet"}).find("Map State: IsViewable") != std::string::npos;
}

// The program has finished its launch: the notify endpoint it opens last
// answers.
inline bool programListening() {
  return run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "http://127.0.0.1:8081/"}) == "200";
}

// A window of the test's own that counts the keys it gets.
struct Typist {
  GtkWidget* window = nullptr;
  int keys = 0;
  Typist() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "typist");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
    gtk_window_move(GTK_WINDOW(window), 300, 600);
    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK);
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer d) -> gboolean {
      if (e->keyval == GDK_KEY_a) ++static_cast<Typist*>(d)->keys;
      return TRUE;
    }), this);
    gtk_widget_show_all(window);
  }
  ~Typist() { gtk_widget_destroy(window); }
};

// A cast page that says it is ready, then that a watched screen is live:
// a red page stands for the video.
inline constexpr const char* kLiveCastPage = R"(<!doctype html>
<html><body style="margin:0;background:rgb(230,40,40);height:100vh">
<script>
window.veyCast = {host() {}, join(c) {}, stop() {}};
const say = m => window.webkit.messageHandlers.veyCast.postMessage(m);
say({type: "ready"});
say({type: "status", phase: "live"});
</script></body></html>
)";

// The programs called name whose parent is pid.
inline std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // pid (comm) state ppid ...
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (line.substr(open + 1, close - open - 1) == name && ppid == parent) found.push_back(std::stoi(line));
  }
  return found;
}

// The desktop colour behind everything: what a transparent pixel shows.
inline const Rgb kDesktop{48, 96, 160};

// The X server of the test gets a compositor and a plain desktop window for
// as long as the fixture lives, and the test a private folder (`folder`,
// the program's settings in `config`), removed unless the test failed.
struct ScreenFixture : ::testing::Test {
  GSubprocess* compositor = nullptr;
  GtkWidget* desktop = nullptr;
  std::string folder;
  std::string config;
  // Screens without a compositor: the fixture of such a test clears it.
  bool startsCompositor = true;

  // The compositor's command line: xcompmgr unless the test names another.
  std::vector<std::string> compositorCommand{"xcompmgr"};
  void startCompositor() {
    if (compositor) return;
    std::vector<const char*> argv;
    for (auto& a : compositorCommand) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    compositor = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDERR_SILENCE, nullptr);
  }
  void stopCompositor() {
    if (!compositor) return;
    g_subprocess_force_exit(compositor);
    g_subprocess_wait(compositor, nullptr, nullptr);
    g_object_unref(compositor);
    compositor = nullptr;
  }

  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brimlet-screen-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    folder = testFolder() = tmpl;
    config = folder + "/config";
    writeSettings({});
    // The test's own windows need no accessibility bridge. On a busy
    // machine the bridge's registration can time out, and its failure path
    // leaks, which fails the test at exit.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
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
    ASSERT_TRUE(eventually([] { return Shot().at(20, 1000) == kDesktop; })) << "no desktop";
    // The desktop's accessibility switch on, so no permission is missing.
    run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
         "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"});
    pointer(864, 600);
  }
  void TearDown() override {
    if (desktop) gtk_widget_destroy(desktop);
    stopCompositor();
    if (folder.empty()) return;
    if (HasFailure()) {
      std::cerr << "The test's files (screenshots, settings) stay in " << folder << "\n";
    } else {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
    testFolder().clear();
  }
  // The program's settings. The camera is a test pattern: a screen has
  // none, and without a camera the permission page would open first.
  void writeSettings(nlohmann::json settings) const {
    settings.emplace("vey.camera.source", "test:smpte");
    std::filesystem::create_directories(config);
    std::ofstream(config + "/defaults.json") << settings.dump();
  }
  static void pointer(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}); }
  // The pointer moved to (x, y) as a mouse moves it: the X server reports
  // raw motion for it, which it does not for a warp (pointer()). Returns
  // once the server has moved it.
  static void mouse(int x, int y) {
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XSync(d, 0);
  }
  // The program's data (its notices store, the calendar) in the test's folder
  // too: screen tests run side by side, and one's notices must not show in
  // another's island.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    extra["BRIMLET_CONFIG_DIR"] = config;
    extra.emplace("XDG_DATA_HOME", config + "/data");
    return extra;
  }
};


// The program's trace lines (its stderr, BRIMLET_TRACE): each one's time on
// the monotonic clock, which every process shares, and what it says.
struct Trace {
  double t;
  std::string what;
};
inline std::vector<Trace> traces(const Program& p) {
  std::vector<Trace> out;
  std::ifstream in(p.errors);
  const std::string prefix = "brimlet: trace ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream words(line.substr(prefix.size()));
    Trace t{};
    words >> t.t >> std::ws;
    std::getline(words, t.what);
    out.push_back(t);
  }
  return out;
}
// Now, on the traces' clock.
inline double traceNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace brim::test

#pragma once
// A private GNOME Wayland session for a test: a headless mutter (one
// virtual monitor, XWayland on) on a session bus of its own, started as
// sway's user when the test runs as root, in a folder of its own, and
// stopped with everything it started when the object goes.
//
// GNOME offers no layer-shell and no virtual-pointer protocol. Input comes
// through mutter's remote desktop interface on its bus (RemoteInput below),
// which moves the pointer by relative steps only (absolute places need a
// screen cast stream, PipeWire). A step of n pixels moves it by n: the
// session's mouse has the flat acceleration profile, should the remote
// pointer ever be accelerated like a real one.
//
// Pictures: mutter writes none for us, but XWayland keeps each X window's
// pixels, which is enough to see the island's own window (windowPixel).
#include "support/SwayServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gio/gio.h>
#include <glib.h>

#include <optional>

namespace brim::test {

class MutterServer {
 public:
  struct Options {
    int width = 1920;
    int height = 1080;
  };
  explicit MutterServer(Options o) : options_(o) { start(); }
  MutterServer() : MutterServer(Options{}) {}
  ~MutterServer() {
    // Mutter's group: itself, XWayland and the session's command.
    if (pid_ > 0) ::kill(-pid_, SIGTERM);
    sway_detail::stop(pid_);
    if (group_ > 0) ::kill(-group_, SIGKILL);
    sway_detail::stop(busPid_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  MutterServer(const MutterServer&) = delete;
  MutterServer& operator=(const MutterServer&) = delete;

  static bool installed() {
    gchar* p = g_find_program_in_path("mutter");
    const bool found = p != nullptr;
    g_free(p);
    return found;
  }

  bool running() const { return !waylandDisplay_.empty() && !xDisplay_.empty() && !bus_.empty(); }
  const std::string& waylandDisplay() const { return waylandDisplay_; }  // an absolute socket path
  const std::string& xDisplay() const { return xDisplay_; }
  const std::string& bus() const { return bus_; }  // mutter's session bus, open to root too
  const std::string& log() const { return log_; }
  std::string why() const { return why_ + "\n" + sway_detail::slurp(log_); }
  const Options& options() const { return options_; }
  const std::string& folder() const { return dir_; }

  // What a GNOME Wayland session's programs find in their environment.
  std::map<std::string, std::string> sessionEnv() const {
    return {{"WAYLAND_DISPLAY", waylandDisplay_}, {"DISPLAY", xDisplay_}, {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_SESSION_DESKTOP", "gnome"},
            {"XDG_RUNTIME_DIR", clientRuntime_}};
  }

 private:
  void start() {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!sway_detail::swayUser(uid, gid)) {
      why_ = "no user to run mutter as";
      return;
    }
    sway_detail::SessionFolders f;
    const bool made = sway_detail::makeSessionFolders("brimlet-mutter", f);
    dir_ = f.dir;
    runtime_ = f.runtime;
    clientRuntime_ = f.clients;
    if (!made) {
      why_ = "cannot make mutter's folders under /tmp";
      return;
    }
    const std::string settings = dir_ + "/config/glib-2.0/settings";
    std::filesystem::create_directories(settings);
    // The mouse without acceleration: relative steps land where aimed. No
    // animations: a window sliding into place gets the pointer's events at
    // places of its own meanwhile.
    std::ofstream(settings + "/keyfile") << "[org/gnome/desktop/peripherals/mouse]\naccel-profile='flat'\n\n"
                                            "[org/gnome/desktop/interface]\nenable-animations=false\n";
    for (const std::string& p : {dir_ + "/config", dir_ + "/config/glib-2.0", settings, settings + "/keyfile", runtime_})
      if (::chown(p.c_str(), uid, gid) != 0) {
        why_ = "cannot give mutter's folders to its user";
        return;
      }
    // A session bus that lets the test (root) in beside mutter's user.
    const std::string busPath = runtime_ + "/bus";
    const std::string busConfig = dir_ + "/bus.conf";
    std::ofstream(busConfig)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << busPath
        << "</listen><auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow user=\"root\"/><allow user=\""
        << uid
        << "\"/><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
           "</busconfig>\n";
    ::chmod(busConfig.c_str(), 0644);
    log_ = dir_ + "/mutter.log";
    std::vector<std::string> asUser;
    if (::geteuid() == 0)
      asUser = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups"};
    std::vector<std::string> argv = asUser;
    argv.insert(argv.end(), {"dbus-daemon", "--nofork", "--config-file=" + busConfig});
    busPid_ = sway_detail::spawn(argv, {{"XDG_RUNTIME_DIR", runtime_}, {"DBUS_SESSION_BUS_ADDRESS", ""}}, dir_ + "/bus.log");
    if (busPid_ <= 0) {
      why_ = "the session bus did not start";
      return;
    }
    if (!waitFor([&] { return std::filesystem::exists(busPath); }, "the session bus never listened")) return;
    const std::string address = "unix:path=" + busPath;

    // The session's command lets root into XWayland and says where the
    // displays are; mutter ends with it, so it then waits.
    argv = asUser;
    argv.insert(argv.end(), {"mutter", "--headless", "--wayland", "--virtual-monitor",
                             std::to_string(options_.width) + "x" + std::to_string(options_.height), "--", "sh", "-c",
                             "until xhost +si:localuser:root; do sleep 0.1; done > \"$XDG_RUNTIME_DIR/xhost\" 2>&1; "
                             "echo \"$DISPLAY $WAYLAND_DISPLAY\" > \"$XDG_RUNTIME_DIR/displays\"; exec sleep infinity"});
    pid_ = spawnGroup(argv, {{"XDG_RUNTIME_DIR", runtime_},
                             {"HOME", dir_},
                             {"XDG_CONFIG_HOME", dir_ + "/config"},
                             {"GSETTINGS_BACKEND", "keyfile"},
                             {"DBUS_SESSION_BUS_ADDRESS", address},
                             {"WAYLAND_DISPLAY", ""},
                             {"DISPLAY", ""},
                             {"XDG_CURRENT_DESKTOP", ""}});
    group_ = pid_;
    if (pid_ <= 0) {
      why_ = "mutter did not start";
      return;
    }
    std::string displays;
    if (!waitFor([&] {
          displays = sway_detail::slurp(runtime_ + "/displays");
          return displays.find('\n') != std::string::npos;
        }, "mutter did not come up within 120 s"))
      return;
    std::istringstream words(displays);
    std::string x, wayland;
    words >> x >> wayland;
    if (x.empty() || wayland.empty()) {
      why_ = "mutter's session has no display: " + displays;
      return;
    }
    bus_ = address;
    xDisplay_ = x;
    waylandDisplay_ = wayland[0] == '/' ? wayland : runtime_ + "/" + wayland;
  }

  bool waitFor(const std::function<bool()>& ready, const char* otherwise) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      if (ready()) return true;
      int status = 0;
      if ((pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) ||
          (busPid_ > 0 && ::waitpid(busPid_, &status, WNOHANG) == busPid_)) {
        why_ = "mutter or its bus ended at start";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = otherwise;
    return false;
  }

  // A process leading a group of its own, so that what it starts goes with it.
  pid_t spawnGroup(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (!env.count(s.substr(0, s.find('=')))) envs.push_back(s);
    }
    for (auto& [k, v] : env)
      if (!v.empty()) envs.push_back(k + "=" + v);
    std::vector<std::string> a = args;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  Options options_;
  pid_t pid_ = -1, group_ = -1, busPid_ = -1;
  std::string dir_, runtime_, clientRuntime_, log_, waylandDisplay_, xDisplay_, bus_, why_;
};

// The pointer and keyboard of a remote desktop session on mutter's bus,
// for as long as this lives (mutter ends the session when its caller goes).
// Made before the clients start, so that each has the seat's keyboard.
// The pointer moves by relative steps alone: parked against the top left
// corner first, where a long step up and left stops, it is then at a known
// place, and each move is the step from the last place.
class RemoteInput {
 public:
  explicit RemoteInput(const MutterServer& mutter) : size_{mutter.options().width, mutter.options().height} {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        mutter.bus().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      why_ = error ? error->message : "no connection";
      g_clear_error(&error);
      return;
    }
    // Mutter owns its remote desktop name once its session is up.
    GVariant* created = nullptr;
    for (int i = 0; i < 600 && !created; ++i) {
      created = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr);
      if (!created) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!created) return;
    const char* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    session_ = path;
    g_variant_unref(created);
    // The seat's keyboard comes with the first key: a modifier alone, now,
    // so that clients made later have it from their start.
    ready_ = session("Start", nullptr) && park() && key(kShift);
  }
  ~RemoteInput() {
    if (ready_) session("Stop", nullptr);
    if (bus_) g_object_unref(bus_);
  }
  RemoteInput(const RemoteInput&) = delete;
  RemoteInput& operator=(const RemoteInput&) = delete;

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }

  // Each returns once mutter has taken the request.
  bool move(int x, int y) {
    if (x < 0 || y < 0 || x >= size_.first || y >= size_.second) return false;
    if (!session("NotifyPointerMotionRelative", g_variant_new("(dd)", double(x - x_), double(y - y_)))) return false;
    x_ = x;
    y_ = y;
    return true;
  }
  bool click(int x, int y) { return move(x, y) && button(true) && button(false); }
  bool button(bool down) { return session("NotifyPointerButton", g_variant_new("(ib)", kLeftButton, down)); }
  // A key by its keysym (XK_Escape), pressed and released.
  bool key(unsigned keysym) {
    return session("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, TRUE)) &&
           session("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, FALSE));
  }

 private:
  static constexpr int kLeftButton = 0x110;  // BTN_LEFT
  static constexpr unsigned kShift = 0xffe1;  // XK_Shift_L

  bool park() {
    if (!session("NotifyPointerMotionRelative", g_variant_new("(dd)", -4.0 * size_.first, -4.0 * size_.second))) return false;
    x_ = y_ = 0;
    return true;
  }
  bool session(const char* method, GVariant* args) {
    GVariant* r = call(session_, "org.gnome.Mutter.RemoteDesktop.Session", method, args);
    if (r) g_variant_unref(r);
    return r != nullptr;
  }
  GVariant* call(const std::string& path, const char* iface, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.gnome.Mutter.RemoteDesktop", path.c_str(), iface, method, args,
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!r) {
      why_ = std::string(method) + ": " + (error ? error->message : "no reply");
      g_clear_error(&error);
    }
    return r;
  }

  std::pair<int, int> size_;
  GDBusConnection* bus_ = nullptr;
  std::string session_, why_;
  int x_ = 0, y_ = 0;
  bool ready_ = false;
};

// The island's window on mutter's XWayland: the program's largest window
// on the screen; 0 while it has none.
inline unsigned long islandWindow(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  auto quiet = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });  // a window may go meanwhile
  unsigned long found = 0;
  long largest = 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XClassHint hint{};
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !XGetClassHint(d, children[i], &hint))
        continue;
      const bool ours = hint.res_name && std::string(hint.res_name) == "brimlet";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (ours && long(a.width) * a.height > largest) {
        largest = long(a.width) * a.height;
        found = children[i];
      }
    }
    if (children) XFree(children);
  }
  XSync(d, 0);
  XSetErrorHandler(quiet);
  XCloseDisplay(d);
  return found;
}

// One pixel of the screen as an X window shows it there (ARGB: alpha 0
// where a window with an alpha channel is clear), read from XWayland,
// which keeps each X window's pixels; none outside the window.
inline std::optional<uint32_t> windowPixel(const std::string& display, unsigned long window, int x, int y) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::nullopt;
  auto quiet = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });  // the window may go meanwhile
  std::optional<uint32_t> out;
  XWindowAttributes a;
  int wx = 0, wy = 0;
  Window child = 0;
  if (window && XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable &&
      XTranslateCoordinates(d, DefaultRootWindow(d), window, x, y, &wx, &wy, &child) && wx >= 0 && wy >= 0 &&
      wx < a.width && wy < a.height) {
    if (XImage* img = XGetImage(d, window, wx, wy, 1, 1, AllPlanes, ZPixmap)) {
      const auto p = uint32_t(XGetPixel(img, 0, 0));
      out = a.depth == 32 ? p : (p | 0xff000000u);
      XDestroyImage(img);
    }
  }
  XSync(d, 0);
  XSetErrorHandler(quiet);
  XCloseDisplay(d);
  return out;
}

// The whole of an X window as a PNG file (clear where it is); false
// without the window.
inline bool windowShot(const std::string& display, unsigned long window, const std::string& png) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  auto quiet = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  bool ok = false;
  XWindowAttributes a;
  if (window && XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable) {
    if (XImage* img = XGetImage(d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, a.width, a.height);
      unsigned char* data = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      for (int j = 0; j < a.height; ++j)
        for (int i = 0; i < a.width; ++i) {
          const auto p = uint32_t(XGetPixel(img, i, j));
          reinterpret_cast<uint32_t*>(data + j * stride)[i] = a.depth == 32 ? p : (p | 0xff000000u);
        }
      cairo_surface_mark_dirty(s);
      ok = cairo_surface_write_to_png(s, png.c_str()) == CAIRO_STATUS_SUCCESS;
      cairo_surface_destroy(s);
      XDestroyImage(img);
    }
  }
  XSync(d, 0);
  XSetErrorHandler(quiet);
  XCloseDisplay(d);
  return ok;
}

}  // namespace brim::test

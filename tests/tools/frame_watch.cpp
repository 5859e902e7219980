// Watches what a program draws into its X window and the windows inside it
// (native children), from outside: every frame shows as damage (XDamage);
// damage that comes within 8 ms of the last counts as the same frame. Used
// by scripts/measure-island.sh.
//
//   frame_watch notify WINDOW_NAME COUNT
//       COUNT times: waits until the window has drawn nothing for 1.5 s and
//       8 s have passed since the last notification, sends a desktop
//       notification from a messaging application on the session bus, and
//       prints the milliseconds until the window's first frame after it;
//       then the median.
//   frame_watch idle WINDOW_NAME SECONDS
//       Prints the number of frames the window draws in that time.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <gio/gio.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Window findNamed(Display* d, Window w, const char* name) {
  char* wname = nullptr;
  if (XFetchName(d, w, &wname) && wname) {
    bool match = std::strcmp(wname, name) == 0;
    XFree(wname);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = findNamed(d, children[i], name);
  if (children) XFree(children);
  return found;
}

void watchTree(Display* d, Window w) {
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.c_class == InputOutput) XDamageCreate(d, w, XDamageReportNonEmpty);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; ++i) watchTree(d, children[i]);
  if (children) XFree(children);
}

struct Watch {
  Display* d = nullptr;
  int damageEvent = 0;
  Window window = 0;
  Clock::time_point last{};

  // Waits up to `ms` for the next frame; true when one came.
  bool nextFrame(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == damageEvent + XDamageNotify) {
          auto* de = reinterpret_cast<XDamageNotifyEvent*>(&e);
          XDamageSubtract(d, de->damage, None, None);
          auto now = Clock::now();
          bool sameFrame = now - last < std::chrono::milliseconds(8);
          last = now;
          if (!sameFrame) return true;
        }
      }
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, left);
    }
  }
};

void sendNotification(GDBusConnection* bus, int i) {
  std::string summary = "Léa " + std::to_string(i);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("signal-desktop"));
  // Nobody needs to answer: the island watches the call itself.
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", "Signal", 0u, "", summary.c_str(), "On mange ?", nullptr,
                                       &hints, 5000),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr, nullptr);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: frame_watch notify|idle WINDOW_NAME COUNT|SECONDS\n");
    return 2;
  }
  Watch w;
  // Windows come and go under us: a request about one that is gone is no error.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  w.d = XOpenDisplay(nullptr);
  if (!w.d) return 1;
  int damageError = 0;
  if (!XDamageQueryExtension(w.d, &w.damageEvent, &damageError)) return 1;
  w.window = findNamed(w.d, DefaultRootWindow(w.d), argv[2]);
  if (!w.window) {
    std::fprintf(stderr, "frame_watch: no window named %s\n", argv[2]);
    return 1;
  }
  watchTree(w.d, w.window);
  XFlush(w.d);
  const std::string mode = argv[1];
  if (mode == "idle") {
    const double seconds = std::atof(argv[3]);
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    int frames = 0;
    for (;;) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) break;
      if (w.nextFrame(left)) ++frames;
    }
    std::printf("frames %d\n", frames);
    return 0;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  const int count = std::max(1, std::atoi(argv[3]));
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    auto since = Clock::now();
    // Quiet: the last banner has left and nothing draws.
    for (;;) {
      if (w.nextFrame(1500)) continue;
      if (Clock::now() - since >= std::chrono::seconds(i == 0 ? 0 : 8)) break;
    }
    auto start = Clock::now();
    sendNotification(bus, i);
    if (!w.nextFrame(5000)) {
      std::printf("notice %d: no frame within 5 s\n", i);
      continue;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::printf("notice %d: %.1f ms\n", i, ms.back());
    std::fflush(stdout);
  }
  if (ms.empty()) return 1;
  std::sort(ms.begin(), ms.end());
  double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  std::printf("median %.1f ms of %zu\n", median, ms.size());
  g_object_unref(bus);
  return 0;
}

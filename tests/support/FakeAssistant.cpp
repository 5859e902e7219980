// A GTK window standing for an assistant application in tests: named by its
// first argument, with a "Stop generating" button while it "generates".
// Reads commands on its standard input: "stop" removes the button, "quit"
// ends. Prints "ready" once the accessibility registry lists it: a shown
// window is not yet a listed one, and GTK's bridge gives up for good when
// the registry does not answer it in time. Not listed after a while, it joins
// the registry again; it says why on its standard error.
#include "base/GlibHandles.h"

#include <atk-bridge.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using brim::GErrorPtr;
using brim::GObjectPtr;
using brim::GVariantPtr;

// The registry is asked this often until it lists us.
constexpr auto kAskEvery = 200ms;
// The bridge's own call to join the registry gives up after 25 s: not listed
// by then, we will not be without joining again.
constexpr auto kJoinAgainAfter = 30s;
// As long as the tests wait for "ready".
constexpr auto kGiveUpAfter = 120s;
constexpr int kCallTimeoutMs = 5000;

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";

GtkWidget* gButton = nullptr;

gboolean onInput(GIOChannel* ch, GIOCondition, gpointer) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(ch, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (std::strncmp(line, "stop", 4) == 0 && gButton) {
    gtk_widget_destroy(gButton);
    gButton = nullptr;
    std::printf("stopped\n");
    std::fflush(stdout);
  } else if (std::strncmp(line, "quit", 4) == 0) {
    gtk_main_quit();
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

void say(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", g_get_prgname(), what.c_str());
}

// Posted to the main thread, which owns the bridge and our standard output.
gboolean announce(gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

gboolean joinAgain(gpointer) {
  atk_bridge_adaptor_cleanup();
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) say("the accessibility bridge did not start again");
  return G_SOURCE_REMOVE;
}

// Asks the registry, on a thread of its own so that the window keeps
// answering, whether it lists this process; posts "ready" to the main thread
// when it does. Destroying it cancels the call under way and waits for the
// thread.
class RegistryWatch {
 public:
  // `this` in the thread is safe: the destructor joins it.
  RegistryWatch() : cancel_(g_cancellable_new()), thread_([this] { run(); }) {}
  ~RegistryWatch() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    g_cancellable_cancel(cancel_.get());
    thread_.join();
  }
  RegistryWatch(const RegistryWatch&) = delete;
  RegistryWatch& operator=(const RegistryWatch&) = delete;

 private:
  void run() {
    const auto start = std::chrono::steady_clock::now();
    auto joined = start;
    for (;;) {
      if (listed()) {
        g_idle_add(announce, nullptr);
        return;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now - start >= kGiveUpAfter) {
        say("never listed by the accessibility registry: " + why_);
        return;
      }
      if (now - joined >= kJoinAgainAfter) {
        say("not listed by the accessibility registry yet (" + why_ + "): joining it again");
        joined = now;
        g_idle_add(joinAgain, nullptr);
      }
      std::unique_lock lock(m_);
      if (cv_.wait_for(lock, kAskEvery, [this] { return stop_; })) return;
    }
  }

  GVariantPtr call(GDBusConnection* c, const char* dest, const char* path, const char* iface, const char* method,
                   GVariant* args, const char* type) {
    GError* raw = nullptr;
    GVariantPtr r(g_dbus_connection_call_sync(c, dest, path, iface, method, args, G_VARIANT_TYPE(type),
                                              G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_.get(), &raw));
    GErrorPtr error(raw);
    if (!r) why_ = std::string(method) + ": " + (error ? error->message : "no reply");
    return r;
  }

  bool connect() {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel_.get(), &raw));
    GErrorPtr error(raw);
    if (!session) {
      why_ = std::string("no session bus: ") + (error ? error->message : "");
      return false;
    }
    GVariantPtr reply = call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                             "(s)");
    if (!reply) return false;
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    bus_.reset(g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel_.get(), &raw));
    error.reset(raw);
    if (!bus_) why_ = std::string("cannot reach the accessibility bus at ") + address + ": " +
                      (error ? error->message : "");
    return bus_ != nullptr;
  }

  // Whether one of the registry's applications is this process. Not by
  // GetChildren: the tests count who asks for that.
  bool listed() {
    if (bus_ && g_dbus_connection_is_closed(bus_.get())) {
      bus_.reset();
      processes_.clear();  // another bus's names mean other connections
    }
    if (!bus_ && !connect()) return false;
    GVariantPtr count = call(bus_.get(), kRegistry, kRoot, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), "(v)");
    if (!count) return false;
    GVariant* raw = nullptr;
    g_variant_get(count.get(), "(v)", &raw);
    GVariantPtr n(raw);
    if (!g_variant_is_of_type(n.get(), G_VARIANT_TYPE_INT32)) {
      why_ = "the registry's ChildCount is not a number";
      return false;
    }
    const gint32 apps = g_variant_get_int32(n.get());
    for (gint32 i = 0; i < apps; ++i) {
      GVariantPtr child = call(bus_.get(), kRegistry, kRoot, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                               g_variant_new("(i)", i), "((so))");
      if (!child) return false;
      const gchar* name = nullptr;
      g_variant_get(child.get(), "((&s&o))", &name, nullptr);
      auto known = processes_.find(name);
      if (known == processes_.end()) {
        GVariantPtr pid = call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
        if (!pid) continue;  // gone since it was listed
        guint32 p = 0;
        g_variant_get(pid.get(), "(u)", &p);
        // A connection never changes process.
        known = processes_.emplace(name, p).first;
      }
      if (known->second == guint32(::getpid())) return true;
    }
    why_ = "the registry lists " + std::to_string(apps) + " applications, none of them this process";
    return false;
  }

  GObjectPtr<GCancellable> cancel_;
  // The watch's thread only.
  GObjectPtr<GDBusConnection> bus_;
  std::map<std::string, guint32> processes_;
  std::string why_ = "not asked yet";

  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname(argc > 1 ? argv[1] : "assistant");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 2 ? argv[2] : "Assistant");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Réponse en cours"), FALSE, FALSE, 0);
  gButton = gtk_button_new_with_label("Stop generating");
  gtk_box_pack_start(GTK_BOX(box), gButton, FALSE, FALSE, 0);
  gtk_widget_show_all(window);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), onInput, nullptr);
  {
    RegistryWatch watch;
    gtk_main();
  }
  return 0;
}

#include "platform/LinuxNotificationMonitor.h"

#include "base/GlibHandles.h"
#include "base/MainQueue.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {
namespace {

constexpr const char* kRules[] = {
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
    "type='method_call',interface='org.gtk.Notifications',member='AddNotification'",
    "type='method_call',interface='org.freedesktop.portal.Notification',member='AddNotification'",
};

// A portal notification is handed on to the desktop's server at once; its
// copy is paired with it only this long, and only this many are held.
constexpr double kPairWindow = 10.0;
constexpr std::size_t kHeld = 16;

std::string stringIn(GVariant* dict, const char* key) {
  const gchar* value = nullptr;
  if (!g_variant_lookup(dict, key, "&s", &value) || !value) return {};
  return value;
}

// The application id a process's sandbox gives it (a Flatpak's).
std::string sandboxAppId(guint32 pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/root/.flatpak-info";
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> info(g_key_file_new(), &g_key_file_free);
  if (!g_key_file_load_from_file(info.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
  GCharPtr name(g_key_file_get_string(info.get(), "Application", "name", nullptr));
  return name ? name.get() : "";
}

}  // namespace

// The application id in a systemd unit that a desktop started an application
// in: "app-gnome-org.gnome.Geary-1234.scope", "app-org.kde.kmail2@ab12.service".
std::string LinuxNotificationMonitor::appIdOfUnit(std::string unit) {
  if (unit.rfind("app-", 0) != 0) return {};
  unit.erase(0, 4);
  if (unit.size() > 6 && unit.compare(unit.size() - 6, 6, ".scope") == 0) {
    unit.resize(unit.size() - 6);
    auto dash = unit.rfind('-');  // the scope's own number
    if (dash == std::string::npos) return {};
    unit.resize(dash);
  } else if (unit.size() > 8 && unit.compare(unit.size() - 8, 8, ".service") == 0) {
    unit.resize(unit.size() - 8);
    if (auto at = unit.find('@'); at != std::string::npos) unit.resize(at);
  } else {
    return {};
  }
  // A launcher's name may stand first ("gnome-"): the id's own dashes are
  // written \x2d, so a dash left is the launcher's.
  if (auto dash = unit.find('-'); dash != std::string::npos) unit.erase(0, dash + 1);
  if (unit.empty()) return {};
  // systemd writes the dashes of the id as \x2d.
  std::string out;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    if (unit.compare(i, 4, "\\x2d") == 0) {
      out += '-';
      i += 3;
    } else {
      out += unit[i];
    }
  }
  return out;
}

namespace {

// The application id of the systemd unit a process runs in: the last part
// of its unified cgroup path ("0::/user.slice/…/app-….scope").
std::string unitAppId(guint32 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0::", 0) != 0) continue;
    return LinuxNotificationMonitor::appIdOfUnit(line.substr(line.rfind('/') + 1));
  }
  return {};
}

}  // namespace

struct LinuxNotificationMonitor::State : std::enable_shared_from_this<State> {
  GObjectPtr<GDBusConnection> bus;  // the monitor: it only listens
  GObjectPtr<GDBusConnection> ask;  // an ordinary connection, for questions
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  guint filter = 0;
  MainQueue* main = nullptr;
  Signal<DesktopNotification> seen;

  // A notification sent to the portal, until its copy comes or time passes.
  struct Portal {
    std::string id, summary, body;
    Seconds at{};
    bool delivered = false;  // we told of it
    bool copied = false;     // its copy came on another path
  };
  std::deque<std::shared_ptr<Portal>> portal;

  ~State() {
    g_cancellable_cancel(cancellable.get());
    if (!bus) return;
    if (filter) g_dbus_connection_remove_filter(bus.get(), filter);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }

  enum class Path { notify, gtk, portal };
  struct Seen {
    Path path;
    DesktopNotification n;
    std::string id;      // the application's own id for it (gtk, portal)
    std::string sender;  // the unique bus name that sent it
  };

  // Runs on the bus's worker thread: reads a call and drops every call,
  // since a monitor may answer nothing. Replies and signals pass.
  static GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* incomingMessage, gboolean incoming,
                                     gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(incomingMessage) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return incomingMessage;
    // Dropped: the filter owns the message it does not pass on.
    GObjectPtr<GDBusMessage> owned(incomingMessage);
    GDBusMessage* message = owned.get();
    auto* weak = static_cast<std::weak_ptr<State>*>(data);
    if (auto s = read(message)) {
      if (auto self = weak->lock())
        self->main->post([weak = *weak, s = std::move(*s)] {
          if (auto st = weak.lock()) st->arrived(s);
        });
    }
    return nullptr;
  }

  static std::optional<Seen> read(GDBusMessage* message) {
    const char* iface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !iface || !member) return std::nullopt;
    const char* sender = g_dbus_message_get_sender(message);
    if (g_str_equal(iface, "org.freedesktop.Notifications") && g_str_equal(member, "Notify") &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *text = nullptr;
      guint32 replaces = 0;
      GVariant* actions = nullptr;
      GVariant* hintsValue = nullptr;
      gint32 timeout = 0;
      g_variant_get(body, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &text, &actions, &hintsValue,
                    &timeout);
      GVariantPtr actionsHeld(actions), hints(hintsValue);
      Seen s{Path::notify, DesktopNotification{app, stringIn(hints.get(), "desktop-entry"), summary, text}, {}, {}};
      return s;
    }
    // GLib's GNotification: the application id names the application, the
    // title and body are entries of the notification's dictionary.
    if (g_str_equal(iface, "org.gtk.Notifications") && g_str_equal(member, "AddNotification") &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(ssa{sv})"))) {
      const gchar *app = nullptr, *id = nullptr;
      GVariant* dictValue = nullptr;
      g_variant_get(body, "(&s&s@a{sv})", &app, &id, &dictValue);
      GVariantPtr dict(dictValue);
      return Seen{Path::gtk, DesktopNotification{app, app, stringIn(dict.get(), "title"), stringIn(dict.get(), "body")},
                  id, sender ? sender : ""};
    }
    // The portal's: the same dictionary, from a caller the portal knows by
    // its sandbox; we find the application from its process.
    if (g_str_equal(iface, "org.freedesktop.portal.Notification") && g_str_equal(member, "AddNotification") &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv})")) && sender) {
      const gchar* id = nullptr;
      GVariant* dictValue = nullptr;
      g_variant_get(body, "(&s@a{sv})", &id, &dictValue);
      GVariantPtr dict(dictValue);
      return Seen{Path::portal, DesktopNotification{{}, {}, stringIn(dict.get(), "title"), stringIn(dict.get(), "body")},
                  id, sender};
    }
    return std::nullopt;
  }

  // ---- Main thread ----

  void arrived(const Seen& s) {
    const Seconds now = main->now();
    while (!portal.empty() && (portal.size() > kHeld || now - portal.front()->at > Seconds(kPairWindow)))
      portal.pop_front();
    if (s.path == Path::portal) {
      auto p = std::make_shared<Portal>(Portal{s.id, s.n.summary, s.n.body, now});
      portal.push_back(p);
      identify(s.sender, [self = weak_from_this(), p, n = s.n](const std::string& appId) mutable {
        auto st = self.lock();
        if (!st || appId.empty() || p->copied) return;
        p->delivered = true;
        n.appName = n.desktopEntry = appId;
        st->seen.emit(n);
      });
      return;
    }
    // The portal hands its notifications on to the desktop's server: that
    // copy is the same notice.
    for (auto& p : portal) {
      if (p->copied || p->summary != s.n.summary || p->body != s.n.body) continue;
      if (s.path == Path::gtk && p->id != s.id) continue;
      p->copied = true;
      if (p->delivered) return;
      break;
    }
    seen.emit(s.n);
  }

  // The application id of the process behind a unique bus name: its
  // sandbox's, the systemd unit's a desktop started it in, else the name of
  // an application (a GApplication's id) that it owns on the bus. Empty when
  // none is found. `done` runs once, later, on the main thread.
  void identify(const std::string& sender, std::function<void(const std::string&)> done) {
    if (!ask) {
      main->post([done] { done({}); });
      return;
    }
    callBus("GetConnectionUnixProcessID", g_variant_new("(s)", sender.c_str()), "(u)",
            [self = weak_from_this(), sender, done](GVariant* r) {
              auto st = self.lock();
              if (!st) return;
              if (r) {
                guint32 pid = 0;
                g_variant_get(r, "(u)", &pid);
                std::string id = sandboxAppId(pid);
                if (id.empty()) id = unitAppId(pid);
                if (!id.empty()) return done(id);
              }
              st->ownedApplication(sender, std::move(done));
            });
  }

  void ownedApplication(const std::string& sender, std::function<void(const std::string&)> done) {
    callBus("ListNames", nullptr, "(as)", [self = weak_from_this(), sender, done](GVariant* r) {
      auto st = self.lock();
      if (!st) return;
      std::vector<std::string> names;
      if (r) {
        GVariantIter* list = nullptr;
        g_variant_get(r, "(as)", &list);
        GVariantIterPtr iter(list);
        const char* name = nullptr;
        while (g_variant_iter_next(iter.get(), "&s", &name))
          if (name[0] != ':' && g_application_id_is_valid(name) && !g_str_has_prefix(name, "org.freedesktop.") &&
              !g_str_has_prefix(name, "org.gtk.") && !g_str_has_prefix(name, "org.mpris."))
            names.emplace_back(name);
      }
      if (names.empty()) return done({});
      // Each name's owner, asked together; the first name (in the bus's
      // order) that the sender owns, one with a desktop entry first.
      struct Round {
        std::vector<std::string> names;
        std::vector<bool> mine;
        std::size_t left;
        std::function<void(const std::string&)> done;
      };
      auto round = std::make_shared<Round>(Round{names, std::vector<bool>(names.size()), names.size(), done});
      for (std::size_t i = 0; i < names.size(); ++i)
        st->callBus("GetNameOwner", g_variant_new("(s)", names[i].c_str()), "(s)", [round, i, sender](GVariant* o) {
          const gchar* owner = nullptr;
          if (o) g_variant_get(o, "(&s)", &owner);
          round->mine[i] = owner && sender == owner;
          if (--round->left) return;
          std::string found;
          for (std::size_t j = 0; j < round->names.size(); ++j) {
            if (!round->mine[j]) continue;
            std::string entry = round->names[j] + ".desktop";
            if (GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(entry.c_str()))) {
              found = round->names[j];
              break;
            }
            if (found.empty()) found = round->names[j];
          }
          round->done(found);
        });
    });
  }

  // A call to the bus itself; fn gets the reply (or null), on the main
  // thread, unless the monitor is gone.
  void callBus(const char* method, GVariant* args, const char* replyType, std::function<void(GVariant*)> fn) {
    struct Pending {
      std::weak_ptr<State> owner;
      std::function<void(GVariant*)> fn;
    };
    g_dbus_connection_call(
        ask.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
        G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 5000, cancellable.get(),
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr));
          if (p->owner.lock()) p->fn(reply.get());
        },
        new Pending{weak_from_this(), std::move(fn)});
  }
};

LinuxNotificationMonitor::LinuxNotificationMonitor() : state_(std::make_shared<State>()) {
  state_->main = &MainQueue::main();
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return;
  auto open = [&] {
    GObjectPtr<GDBusConnection> c(g_dbus_connection_new_for_address_sync(
        address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (c) g_dbus_connection_set_exit_on_close(c.get(), FALSE);
    return c;
  };
  GObjectPtr<GDBusConnection> bus = open();
  if (!bus) return;
  // The filter goes first, so that no call reaches the connection unfiltered.
  guint filter = g_dbus_connection_add_filter(bus.get(), &State::filterMessage, new std::weak_ptr<State>(state_),
                                              [](gpointer p) { delete static_cast<std::weak_ptr<State>*>(p); });
  const gchar* rules[std::size(kRules) + 1] = {};
  std::copy(std::begin(kRules), std::end(kRules), rules);
  GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                2000, nullptr, nullptr));
  if (!reply) {
    g_dbus_connection_remove_filter(bus.get(), filter);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return;
  }
  state_->bus = std::move(bus);
  state_->filter = filter;
  state_->ask = open();
}

LinuxNotificationMonitor::~LinuxNotificationMonitor() {
  if (state_->ask) g_dbus_connection_close_sync(state_->ask.get(), nullptr, nullptr);
}

bool LinuxNotificationMonitor::monitoring() const { return state_->bus != nullptr; }

Subscription LinuxNotificationMonitor::observe(std::function<void(const DesktopNotification&)> handler) {
  return state_->seen.connect(std::move(handler));
}

}  // namespace brim

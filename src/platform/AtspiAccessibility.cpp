#include "platform/AtspiAccessibility.h"

#include <gio/gio.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>

namespace brim {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr guint32 kStateActive = 1;

GVariantPtr call(GDBusConnection* c, const std::string& dest, const std::string& path, const char* iface,
                 const char* method, GVariant* args, const char* replyType) {
  return GVariantPtr(g_dbus_connection_call_sync(c, dest.c_str(), path.c_str(), iface, method, args,
                                                 replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, AtspiAccessibility::kCallTimeoutMs, nullptr,
                                                 nullptr));
}

// The value of a property ("(v)" reply), none when the call fails.
GVariantPtr property(GDBusConnection* c, const std::string& dest, const std::string& path, const char* iface,
                     const char* name) {
  GVariantPtr r = call(c, dest, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name),
                       "(v)");
  if (!r) return nullptr;
  GVariant* v = nullptr;
  g_variant_get(r.get(), "(v)", &v);
  return GVariantPtr(v);
}

std::optional<std::string> stringProperty(GDBusConnection* c, const std::string& dest, const std::string& path,
                                          const char* iface, const char* name) {
  GVariantPtr v = property(c, dest, path, iface, name);
  if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  return g_variant_get_string(v.get(), nullptr);
}

// The one string of a "(s)" reply; empty when the call fails.
std::string stringReply(const GVariantPtr& reply) {
  if (!reply) return {};
  const gchar* s = nullptr;
  g_variant_get(reply.get(), "(&s)", &s);
  return s ? s : "";
}

struct Ref {
  std::string bus, path;
};

// None when the call fails.
std::optional<std::vector<Ref>> listChildren(GDBusConnection* c, const Ref& r) {
  std::vector<Ref> out;
  GVariantPtr reply = call(c, r.bus, r.path, kAccessible, "GetChildren", nullptr, "(a(so))");
  if (!reply) return std::nullopt;
  GVariantIter* raw = nullptr;
  g_variant_get(reply.get(), "(a(so))", &raw);
  GVariantIterPtr it(raw);
  const gchar *bus = nullptr, *path = nullptr;
  while (g_variant_iter_next(it.get(), "(&s&o)", &bus, &path))
    if (std::string(path) != "/org/a11y/atspi/null") out.push_back({bus, path});
  return out;
}

std::vector<Ref> childrenOf(GDBusConnection* c, const Ref& r) { return listChildren(c, r).value_or(std::vector<Ref>{}); }

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";

class Node final : public AXNode {
 public:
  Node(GDBusConnection* c, Ref r) : c_(retained(c)), r_(std::move(r)) {}

  std::string role() override {
    return stringReply(call(c_.get(), r_.bus, r_.path, kAccessible, "GetRoleName", nullptr, "(s)"));
  }
  std::optional<std::string> title() override { return stringProperty(c_.get(), r_.bus, r_.path, kAccessible, "Name"); }
  std::optional<std::string> description() override {
    return stringProperty(c_.get(), r_.bus, r_.path, kAccessible, "Description");
  }
  std::optional<std::string> value() override {
    // Only elements that hold text have a value; of a long text, its end.
    GVariantPtr count = property(c_.get(), r_.bus, r_.path, "org.a11y.atspi.Text", "CharacterCount");
    if (!count) return std::nullopt;
    gint32 n = g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32) ? g_variant_get_int32(count.get()) : 0;
    if (n <= 0) return std::nullopt;
    gint32 from = n > gint32(AtspiAccessibility::kTextTail) ? n - gint32(AtspiAccessibility::kTextTail) : 0;
    GVariantPtr text =
        call(c_.get(), r_.bus, r_.path, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", from, n), "(s)");
    if (!text) return std::nullopt;
    return stringReply(text);
  }
  std::vector<std::shared_ptr<AXNode>> children() override {
    std::vector<std::shared_ptr<AXNode>> out;
    for (auto& r : childrenOf(c_.get(), r_)) out.push_back(std::make_shared<Node>(c_.get(), r));
    return out;
  }
  bool active() {
    GVariantPtr reply = call(c_.get(), r_.bus, r_.path, kAccessible, "GetState", nullptr, "(au)");
    if (!reply) return false;
    GVariantIter* raw = nullptr;
    g_variant_get(reply.get(), "(au)", &raw);
    GVariantIterPtr it(raw);
    guint32 word = 0;
    bool first = g_variant_iter_next(it.get(), "u", &word);
    return first && (word & (1u << kStateActive));
  }

 private:
  GObjectPtr<GDBusConnection> c_;
  Ref r_;
};

// The process behind a connection of the bus; 0 when the bus does not say.
pid_t processOf(GDBusConnection* c, const std::string& bus) {
  GVariantPtr reply(g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", bus.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, AtspiAccessibility::kCallTimeoutMs, nullptr,
                                                nullptr));
  if (!reply) return 0;
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  return pid_t(pid);
}

std::string processName(pid_t pid) {
  if (pid <= 0) return {};
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

// The registry's applications as last listed. The filter runs on GDBus's
// own thread, shared by every connection: it takes only this mutex, which
// is never held across a call.
struct AtspiAccessibility::Registry {
  std::mutex mutex;
  bool told = false;   // the registry tells us when its applications change
  bool stale = true;   // it did since the list was asked
  std::vector<Ref> children;

  // The list when nothing changed since it was asked; otherwise none, and
  // what is told from here on counts against the next asking.
  std::optional<std::vector<Ref>> kept() {
    std::lock_guard lock(mutex);
    if (told && !stale) return children;
    stale = false;
    return std::nullopt;
  }
  void asked(std::optional<std::vector<Ref>> list) {
    std::lock_guard lock(mutex);
    if (list) children = std::move(*list);
    else stale = true;  // ask again next time
  }

  static GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_SIGNAL) return m;
    const char* member = g_dbus_message_get_member(m);
    // Applications joining or leaving, or the registry itself restarting.
    const bool children = g_strcmp0(member, "ChildrenChanged") == 0 &&
                          g_strcmp0(g_dbus_message_get_path(m), kRoot) == 0;
    const bool owner = g_strcmp0(member, "NameOwnerChanged") == 0 &&
                       g_strcmp0(g_dbus_message_get_sender(m), "org.freedesktop.DBus") == 0;
    if (!children && !owner) return m;
    if (auto r = static_cast<std::weak_ptr<Registry>*>(data)->lock()) {
      std::lock_guard lock(r->mutex);
      r->stale = true;
    }
    return m;
  }

  // Follows the registry on a new connection: the filter first, then the
  // matches, so nothing told goes unseen.
  static void follow(const std::shared_ptr<Registry>& r, GDBusConnection* c) {
    {
      std::lock_guard lock(r->mutex);
      r->told = false;
      r->stale = true;
      r->children.clear();
    }
    g_dbus_connection_add_filter(c, &Registry::onMessage, new std::weak_ptr<Registry>(r),
                                 [](gpointer p) { delete static_cast<std::weak_ptr<Registry>*>(p); });
    const char* rules[] = {
        "type='signal',sender='org.a11y.atspi.Registry',interface='org.a11y.atspi.Event.Object',"
        "member='ChildrenChanged',path='/org/a11y/atspi/accessible/root'",
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
        "arg0='org.a11y.atspi.Registry'",
    };
    for (const char* rule : rules)
      if (!call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                g_variant_new("(s)", rule), nullptr))
        return;  // the list is asked at every scan, as without it
    std::lock_guard lock(r->mutex);
    r->told = true;
  }
};

AtspiAccessibility::AtspiAccessibility() : registry_(std::make_shared<Registry>()) {}

AtspiAccessibility::~AtspiAccessibility() {
  if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
}

GObjectPtr<GDBusConnection> AtspiAccessibility::connection() {
  std::lock_guard lock(m_);
  if (bus_ && !g_dbus_connection_is_closed(bus_.get())) return retained(bus_.get());
  bus_.reset();
  known_.clear();  // another bus: its connection names mean other applications
  GObjectPtr<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!session) return nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  if (!reply) return nullptr;
  std::string address = stringReply(reply);
  bus_.reset(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!bus_) return nullptr;
  g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
  Registry::follow(registry_, bus_.get());
  return retained(bus_.get());
}

bool AtspiAccessibility::trusted() { return connection() != nullptr; }

// Who an application is, asked once per connection of the bus: a connection
// never changes process, and asking each application its name every scan
// wakes every one of them. Our own process is left out: it is never watched,
// and asking it would wait on our own main thread.
std::vector<AXApp> AtspiAccessibility::runningApplications() {
  std::vector<AXApp> out;
  GObjectPtr<GDBusConnection> c = connection();
  if (!c) return out;
  const pid_t self = ::getpid();
  std::map<std::string, Known> seen;
  std::optional<std::vector<Ref>> children = registry_->kept();
  if (!children) {
    children = listChildren(c.get(), {kRegistry, kRoot});
    registry_->asked(children);
  }
  for (auto& r : children.value_or(std::vector<Ref>{})) {
    Known who;
    {
      std::lock_guard lock(m_);
      if (auto it = known_.find(r.bus); it != known_.end()) who = it->second;
    }
    if (!who.pid) who.pid = processOf(c.get(), r.bus);
    if (who.pid == self) {
      seen[r.bus] = who;
      continue;
    }
    if (who.identifier.empty()) who.identifier = processName(who.pid);
    // An application may name itself after it has joined the bus: an empty name is asked again.
    if (who.name.empty()) who.name = stringProperty(c.get(), r.bus, r.path, kAccessible, "Name").value_or("");
    seen[r.bus] = who;
    AXApp app;
    app.identifier = who.identifier;
    app.name = who.name;
    app.root = std::make_shared<Node>(c.get(), r);
    out.push_back(std::move(app));
  }
  std::lock_guard lock(m_);
  if (bus_.get() == c.get()) known_ = std::move(seen);  // those gone are forgotten
  return out;
}

std::shared_ptr<AXNode> AtspiAccessibility::mainWindow(const AXApp& app) {
  if (!app.root) return nullptr;
  auto windows = app.root->children();
  for (auto& w : windows)
    if (static_cast<Node&>(*w).active()) return w;
  return windows.empty() ? nullptr : windows.front();
}

}  // namespace brim

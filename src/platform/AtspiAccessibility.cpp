#include "platform/AtspiAccessibility.h"

#include <gio/gio.h>

#include <fstream>

namespace brim {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr guint32 kStateActive = 1;

GVariant* call(GDBusConnection* c, const std::string& dest, const std::string& path, const char* iface,
               const char* method, GVariant* args, const char* replyType) {
  return g_dbus_connection_call_sync(c, dest.c_str(), path.c_str(), iface, method, args,
                                     replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                     AtspiAccessibility::kCallTimeoutMs, nullptr, nullptr);
}

std::optional<std::string> stringProperty(GDBusConnection* c, const std::string& dest, const std::string& path,
                                          const char* iface, const char* name) {
  GVariant* r = call(c, dest, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name),
                     "(v)");
  if (!r) return std::nullopt;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  std::optional<std::string> out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  g_variant_unref(r);
  return out;
}

struct Ref {
  std::string bus, path;
};

std::vector<Ref> childrenOf(GDBusConnection* c, const Ref& r) {
  std::vector<Ref> out;
  GVariant* reply = call(c, r.bus, r.path, kAccessible, "GetChildren", nullptr, "(a(so))");
  if (!reply) return out;
  GVariantIter* it = nullptr;
  g_variant_get(reply, "(a(so))", &it);
  const gchar *bus = nullptr, *path = nullptr;
  while (g_variant_iter_next(it, "(&s&o)", &bus, &path))
    if (std::string(path) != "/org/a11y/atspi/null") out.push_back({bus, path});
  g_variant_iter_free(it);
  g_variant_unref(reply);
  return out;
}

class Node final : public AXNode {
 public:
  Node(GDBusConnection* c, Ref r) : c_(c), r_(std::move(r)) { g_object_ref(c_); }
  ~Node() override { g_object_unref(c_); }

  std::string role() override {
    GVariant* reply = call(c_, r_.bus, r_.path, kAccessible, "GetRoleName", nullptr, "(s)");
    if (!reply) return {};
    const gchar* name = nullptr;
    g_variant_get(reply, "(&s)", &name);
    std::string out = name ? name : "";
    g_variant_unref(reply);
    return out;
  }
  std::optional<std::string> title() override { return stringProperty(c_, r_.bus, r_.path, kAccessible, "Name"); }
  std::optional<std::string> description() override {
    return stringProperty(c_, r_.bus, r_.path, kAccessible, "Description");
  }
  std::optional<std::string> value() override {
    // Only elements that hold text have a value; of a long text, its end.
    GVariant* count = call(c_, r_.bus, r_.path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.a11y.atspi.Text", "CharacterCount"), "(v)");
    if (!count) return std::nullopt;
    GVariant* v = nullptr;
    g_variant_get(count, "(v)", &v);
    gint32 n = g_variant_is_of_type(v, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(v) : 0;
    g_variant_unref(v);
    g_variant_unref(count);
    if (n <= 0) return std::nullopt;
    gint32 from = n > gint32(AtspiAccessibility::kTextTail) ? n - gint32(AtspiAccessibility::kTextTail) : 0;
    GVariant* text = call(c_, r_.bus, r_.path, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", from, n), "(s)");
    if (!text) return std::nullopt;
    const gchar* s = nullptr;
    g_variant_get(text, "(&s)", &s);
    std::string out = s ? s : "";
    g_variant_unref(text);
    return out;
  }
  std::vector<std::shared_ptr<AXNode>> children() override {
    std::vector<std::shared_ptr<AXNode>> out;
    for (auto& r : childrenOf(c_, r_)) out.push_back(std::make_shared<Node>(c_, r));
    return out;
  }
  bool active() {
    GVariant* reply = call(c_, r_.bus, r_.path, kAccessible, "GetState", nullptr, "(au)");
    if (!reply) return false;
    GVariantIter* it = nullptr;
    g_variant_get(reply, "(au)", &it);
    guint32 word = 0;
    bool first = g_variant_iter_next(it, "u", &word);
    g_variant_iter_free(it);
    g_variant_unref(reply);
    return first && (word & (1u << kStateActive));
  }

 private:
  GDBusConnection* c_;
  Ref r_;
};

std::string processName(GDBusConnection* c, const std::string& bus) {
  GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", bus.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, AtspiAccessibility::kCallTimeoutMs, nullptr,
                                                nullptr);
  if (!reply) return {};
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility() = default;

AtspiAccessibility::~AtspiAccessibility() {
  if (bus_) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
}

GDBusConnection* AtspiAccessibility::connection() {
  std::lock_guard lock(m_);
  if (bus_ && !g_dbus_connection_is_closed(bus_)) return bus_;
  if (bus_) {
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, nullptr);
  g_object_unref(session);
  if (!reply) return nullptr;
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_variant_unref(reply);
  if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
  bus_ = c;
  return bus_;
}

bool AtspiAccessibility::trusted() { return connection() != nullptr; }

std::vector<AXApp> AtspiAccessibility::runningApplications() {
  std::vector<AXApp> out;
  GDBusConnection* c = connection();
  if (!c) return out;
  for (auto& r : childrenOf(c, {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"})) {
    AXApp app;
    app.identifier = processName(c, r.bus);
    app.name = stringProperty(c, r.bus, r.path, kAccessible, "Name").value_or("");
    app.root = std::make_shared<Node>(c, r);
    out.push_back(std::move(app));
  }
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

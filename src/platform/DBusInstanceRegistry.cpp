#include "platform/DBusInstanceRegistry.h"

#include <gio/gio.h>
#include <signal.h>

namespace brim {
namespace {

constexpr const char* kPath = "/com/kavenor/brimlet/Instance";
constexpr const char* kInterface = "com.kavenor.brimlet.Instance";
constexpr const char* kIntrospection =
    "<node><interface name='com.kavenor.brimlet.Instance'>"
    "<method name='Quit'/>"
    "<property name='BundlePath' type='s' access='read'/>"
    "</interface></node>";

GVariant* busCall(GDBusConnection* bus, const char* method, GVariant* args, const char* replyType) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, args, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                     nullptr);
}

}  // namespace

struct DBusInstanceRegistry::Impl {
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::string identifier;
  std::string bundlePath;
  DBusInstanceRegistry* owner = nullptr;

  static void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);  // the registration is removed before Impl goes
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Quit") == 0 && self->owner->onQuitRequested) self->owner->onQuitRequested();
  }
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(name, "BundlePath") == 0) return g_variant_new_string(self->bundlePath.c_str());
    return nullptr;
  }
};

DBusInstanceRegistry::DBusInstanceRegistry() : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  // A connection of our own: this copy's unique name is its identity on the bus.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return;
  impl_->bus = g_dbus_connection_new_for_address_sync(
      address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
}

DBusInstanceRegistry::~DBusInstanceRegistry() {
  if (impl_->registration) g_dbus_connection_unregister_object(impl_->bus, impl_->registration);
  if (impl_->node) g_dbus_node_info_unref(impl_->node);
  if (impl_->bus) {
    g_dbus_connection_close_sync(impl_->bus, nullptr, nullptr);
    g_object_unref(impl_->bus);
  }
}

bool DBusInstanceRegistry::registerSelf(const std::string& identifier, const std::string& bundlePath) {
  if (!impl_->bus) return false;
  impl_->identifier = identifier;
  impl_->bundlePath = bundlePath;
  impl_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {&Impl::onMethod, &Impl::onGetProperty, nullptr, {}};
  impl_->registration = g_dbus_connection_register_object(impl_->bus, kPath, impl_->node->interfaces[0], &vtable,
                                                          impl_.get(), nullptr, nullptr);
  // Flags 0: never replace, queue behind the owner. The bus then lists every copy.
  GVariant* r = busCall(impl_->bus, "RequestName", g_variant_new("(su)", identifier.c_str(), 0u), "(u)");
  if (!r) return false;
  guint32 code = 0;
  g_variant_get(r, "(u)", &code);
  g_variant_unref(r);
  return code == 1 || code == 4;  // primary owner, or already owner
}

std::vector<InstanceRegistry::Copy> DBusInstanceRegistry::others() {
  std::vector<Copy> copies;
  if (!impl_->bus) return copies;
  GVariant* r = busCall(impl_->bus, "ListQueuedOwners", g_variant_new("(s)", impl_->identifier.c_str()), "(as)");
  if (!r) return copies;
  const char* own = g_dbus_connection_get_unique_name(impl_->bus);
  GVariantIter* it = nullptr;
  g_variant_get(r, "(as)", &it);
  const char* name = nullptr;
  while (g_variant_iter_next(it, "&s", &name)) {
    if (g_strcmp0(name, own) == 0) continue;
    Copy c{name, std::nullopt};
    GVariant* p = g_dbus_connection_call_sync(impl_->bus, name, kPath, "org.freedesktop.DBus.Properties", "Get",
                                              g_variant_new("(ss)", kInterface, "BundlePath"), G_VARIANT_TYPE("(v)"),
                                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (p) {
      GVariant* v = nullptr;
      g_variant_get(p, "(v)", &v);
      if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) c.bundlePath = g_variant_get_string(v, nullptr);
      if (v) g_variant_unref(v);
      g_variant_unref(p);
    }
    copies.push_back(std::move(c));
  }
  g_variant_iter_free(it);
  g_variant_unref(r);
  return copies;
}

void DBusInstanceRegistry::requestQuit(const std::string& id) {
  if (!impl_->bus) return;
  g_dbus_connection_call(impl_->bus, id.c_str(), kPath, kInterface, "Quit", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr, nullptr);
}

bool DBusInstanceRegistry::isRunning(const std::string& id) {
  if (!impl_->bus) return false;
  GVariant* r = busCall(impl_->bus, "NameHasOwner", g_variant_new("(s)", id.c_str()), "(b)");
  if (!r) return false;
  gboolean has = FALSE;
  g_variant_get(r, "(b)", &has);
  g_variant_unref(r);
  return has;
}

void DBusInstanceRegistry::forceTerminate(const std::string& id) {
  if (!impl_->bus) return;
  GVariant* r = busCall(impl_->bus, "GetConnectionUnixProcessID", g_variant_new("(s)", id.c_str()), "(u)");
  if (!r) return;
  guint32 pid = 0;
  g_variant_get(r, "(u)", &pid);
  g_variant_unref(r);
  if (pid > 1) kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace brim

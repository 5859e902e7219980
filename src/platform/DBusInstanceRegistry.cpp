/*
 * Each running copy opens its own bus connection, queues for the shared identifier and serves its
 * bundle path and a Quit call there. registerSelf() must run first: others() lists the queue of
 * the identifier it stored, and the unique names found are the ids that requestQuit(), isRunning()
 * and forceTerminate() take. Questions to the bus itself block, while those to another copy turn
 * the main loop. Without a connection the methods do nothing and return false or an empty list.
 */
#include "platform/DBusInstanceRegistry.h"

#include "base/GlibHandles.h"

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

// Blocks for up to 2 seconds without turning the main loop, which works because the bus daemon
// answers, not another copy. Null on an error, a time-out or a reply that is not of replyType.
GVariantPtr busCall(GDBusConnection* bus, const char* method, GVariant* args, const char* replyType) {
  return GVariantPtr(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(replyType),
                                                 G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
}

}  // namespace

struct DBusInstanceRegistry::Impl {
  GObjectPtr<GDBusConnection> bus;
  GDBusNodeInfo* node = nullptr;  // ours; unreferenced with the registration
  guint registration = 0;
  std::string identifier;
  std::string bundlePath;
  DBusInstanceRegistry* owner = nullptr;

  static void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);  // the registration is removed before Impl goes
    // Answered before the callback runs, so the reply does not depend on what onQuitRequested
    // does.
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
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return;
  impl_->bus.reset(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

DBusInstanceRegistry::~DBusInstanceRegistry() {
  // The handlers hold a raw pointer to Impl, so the object is unregistered first, then the node it
  // was built from is released. Closing the connection makes the bus drop this copy from the
  // queue.
  if (impl_->registration) g_dbus_connection_unregister_object(impl_->bus.get(), impl_->registration);
  if (impl_->node) g_dbus_node_info_unref(impl_->node);
  if (impl_->bus) g_dbus_connection_close_sync(impl_->bus.get(), nullptr, nullptr);
}

bool DBusInstanceRegistry::registerSelf(const std::string& identifier, const std::string& bundlePath) {
  if (!impl_->bus) return false;
  impl_->identifier = identifier;
  impl_->bundlePath = bundlePath;
  if (!impl_->node) impl_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {&Impl::onMethod, &Impl::onGetProperty, nullptr, {}};
  // Exported before the name is requested, so a copy that finds this one in the queue can already
  // read its BundlePath. A second call keeps the export, which then serves the new path from Impl.
  if (!impl_->registration)
    impl_->registration = g_dbus_connection_register_object(impl_->bus.get(), kPath, impl_->node->interfaces[0],
                                                            &vtable, impl_.get(), nullptr, nullptr);
  // Flags 0: never replace, queue behind the owner. The bus then lists every copy.
  GVariantPtr r = busCall(impl_->bus.get(), "RequestName", g_variant_new("(su)", identifier.c_str(), 0u), "(u)");
  if (!r) return false;
  guint32 code = 0;
  g_variant_get(r.get(), "(u)", &code);
  // A copy queued behind another gets code 2 and so false here, yet the bus lists it among the
  // queued owners.
  return code == 1 || code == 4;  // primary owner, or already owner
}

std::vector<InstanceRegistry::Copy> DBusInstanceRegistry::others() {
  std::vector<Copy> copies;
  if (!impl_->bus) return copies;
  GVariantPtr r =
      busCall(impl_->bus.get(), "ListQueuedOwners", g_variant_new("(s)", impl_->identifier.c_str()), "(as)");
  if (!r) return copies;
  const char* own = g_dbus_connection_get_unique_name(impl_->bus.get());
  GVariantIter* raw = nullptr;
  g_variant_get(r.get(), "(as)", &raw);
  GVariantIterPtr it(raw);
  const char* name = nullptr;
  while (g_variant_iter_next(it.get(), "&s", &name)) {
    if (g_strcmp0(name, own) == 0) continue;
    // A copy that does not answer stays in the list, with no path.
    Copy c{name, std::nullopt};
    // The other copy may be asking us at this very moment: our answer is
    // served by this thread's loop, so it turns while we wait for theirs.
    // A blocking call would leave both unanswered until the time-out, and
    // each would take the other for an unknown copy and quit.
    struct Reply {
      bool done = false;
      GVariantPtr value;
    } reply;
    // The reply can live on the stack because the loop below ends only once the callback has set
    // done, which the 2000 ms time-out brings about at the latest. Other main loop handlers can
    // run before others() returns.
    g_dbus_connection_call(
        impl_->bus.get(), name, kPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kInterface, "BundlePath"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          r->value.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
          r->done = true;
        },
        &reply);
    while (!reply.done) g_main_context_iteration(nullptr, TRUE);
    GVariantPtr p = std::move(reply.value);
    if (p) {
      GVariant* value = nullptr;
      g_variant_get(p.get(), "(v)", &value);
      GVariantPtr v(value);
      if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) c.bundlePath = g_variant_get_string(v.get(), nullptr);
    }
    copies.push_back(std::move(c));
  }
  return copies;
}

void DBusInstanceRegistry::requestQuit(const std::string& id) {
  if (!impl_->bus) return;
  // Without a callback neither a failure nor an answer is seen here; isRunning() tells later
  // whether the copy went.
  g_dbus_connection_call(impl_->bus.get(), id.c_str(), kPath, kInterface, "Quit", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr, nullptr);
}

bool DBusInstanceRegistry::isRunning(const std::string& id) {
  if (!impl_->bus) return false;
  // The bus does not reuse a unique name while it runs, so true means that very copy is still
  // connected. A failed call counts as not running.
  GVariantPtr r = busCall(impl_->bus.get(), "NameHasOwner", g_variant_new("(s)", id.c_str()), "(b)");
  if (!r) return false;
  gboolean has = FALSE;
  g_variant_get(r.get(), "(b)", &has);
  return has;
}

void DBusInstanceRegistry::forceTerminate(const std::string& id) {
  if (!impl_->bus) return;
  GVariantPtr r = busCall(impl_->bus.get(), "GetConnectionUnixProcessID", g_variant_new("(s)", id.c_str()), "(u)");
  if (!r) return;
  guint32 pid = 0;
  g_variant_get(r.get(), "(u)", &pid);
  // kill() with 0 would signal this process's own group, and 1 is the init process, so both are
  // left out.
  if (pid > 1) kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace brim

#include "platform/LinuxPermissions.h"

#include "base/MainQueue.h"
#include "base/WorkQueue.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

namespace brim {
namespace {

// How long a probe waits for a service that is on the bus. A call to one
// that is absent fails at once (no auto-start); one that is there but slow,
// as on a loaded machine, must not read as a refusal: a second was too short
// and opened the permission page with the switch on.
constexpr int kProbeTimeoutMs = 10000;

GVariant* callSession(const char* name, const char* path, const char* iface, const char* method, GVariant* args,
                      const GVariantType* reply) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  GVariant* result = g_dbus_connection_call_sync(bus, name, path, iface, method, args, reply,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  return result;
}

}  // namespace

bool LinuxPermissions::accessibility() const {
  GVariant* r = callSession("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"));
  if (!r) return false;
  GVariant* inner = nullptr;
  g_variant_get(r, "(v)", &inner);
  bool enabled = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  if (inner) g_variant_unref(inner);
  g_variant_unref(r);
  return enabled;
}

bool LinuxPermissions::screenCapture() const {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session && std::strcmp(session, "wayland") == 0) return false;
  return std::getenv("DISPLAY") != nullptr;
}

bool LinuxPermissions::portalDenies(const char* table, const char* id) const {
  GVariant* r = callSession("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
                            "org.freedesktop.impl.portal.PermissionStore", "Lookup", g_variant_new("(ss)", table, id),
                            G_VARIANT_TYPE("(a{sas}v)"));
  if (!r) return false;  // no portal, no recorded answer
  bool denied = false;
  GVariantIter* apps = nullptr;
  GVariant* data = nullptr;
  g_variant_get(r, "(a{sas}v)", &apps, &data);
  const char* app = nullptr;
  GVariantIter* perms = nullptr;
  while (g_variant_iter_next(apps, "{&sas}", &app, &perms)) {
    if (appId_ == app) {
      const char* perm = nullptr;
      while (g_variant_iter_next(perms, "&s", &perm))
        if (std::strcmp(perm, "no") == 0) denied = true;
    }
    g_variant_iter_free(perms);
  }
  g_variant_iter_free(apps);
  if (data) g_variant_unref(data);
  g_variant_unref(r);
  return denied;
}

bool LinuxPermissions::camera() const { return !portalDenies("devices", "camera"); }

bool LinuxPermissions::calendar() const { return !portalDenies("calendar", "calendar"); }

namespace {

// Probes off the main thread, answers on it.
void answerLater(std::function<bool()> probe, std::function<void(bool)> done) {
  WorkQueue::named("vey.permissions").async([probe = std::move(probe), done = std::move(done)]() mutable {
    bool granted = probe();
    MainQueue::main().post([done = std::move(done), granted] { done(granted); });
  });
}

}  // namespace

void LinuxPermissions::requestCalendar(std::function<void(bool)> done) {
  answerLater([this] { return calendar(); }, std::move(done));
}

void LinuxPermissions::requestCamera(std::function<void(bool)> done) {
  answerLater([this] { return camera(); }, std::move(done));
}

void LinuxPermissions::requestAccessibility() {
  // Asynchronous: the asker reads the status again half a second later.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, [](GObject*, GAsyncResult* res, gpointer) {
    GDBusConnection* bus = g_bus_get_finish(res, nullptr);
    if (!bus) return;
    g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr, nullptr);
    g_object_unref(bus);
  }, nullptr);
}

}  // namespace brim

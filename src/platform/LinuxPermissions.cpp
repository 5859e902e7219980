#include "platform/LinuxPermissions.h"

#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "base/WorkQueue.h"
#include "platform/GstCamera.h"
#include "platform/WindowPath.h"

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

// A call on the session bus, or none. args is a floating variant, consumed.
GVariantPtr callSession(const char* name, const char* path, const char* iface, const char* method, GVariant* args,
                        const GVariantType* reply) {
  GVariantPtr ownArgs = adoptVariant(args);
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return nullptr;
  return GVariantPtr(g_dbus_connection_call_sync(bus.get(), name, path, iface, method, ownArgs.get(), reply,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, nullptr, nullptr));
}

}  // namespace

bool LinuxPermissions::accessibility() const {
  GVariantPtr r = callSession("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"));
  if (!r) return false;
  GVariant* value = nullptr;
  g_variant_get(r.get(), "(v)", &value);
  GVariantPtr inner(value);
  return inner && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner.get());
}

bool LinuxPermissions::screenCapture() const {
  // XWayland's X server shows only its own clients' windows.
  if (inWaylandSession()) return false;
  return std::getenv("DISPLAY") != nullptr;
}

bool LinuxPermissions::screenCaptureGrantable() const { return !inWaylandSession(); }

bool LinuxPermissions::portalDenies(const char* table, const char* id) const {
  GVariantPtr r = callSession("org.freedesktop.impl.portal.PermissionStore",
                              "/org/freedesktop/impl/portal/PermissionStore", "org.freedesktop.impl.portal.PermissionStore",
                              "Lookup", g_variant_new("(ss)", table, id), G_VARIANT_TYPE("(a{sas}v)"));
  if (!r) return false;  // no portal, no recorded answer
  bool denied = false;
  GVariantIter* appsIter = nullptr;
  GVariant* dataValue = nullptr;
  g_variant_get(r.get(), "(a{sas}v)", &appsIter, &dataValue);
  GVariantIterPtr apps(appsIter);
  GVariantPtr data(dataValue);
  const char* app = nullptr;
  GVariantIter* permsIter = nullptr;
  while (g_variant_iter_next(apps.get(), "{&sas}", &app, &permsIter)) {
    GVariantIterPtr perms(permsIter);
    if (appId_ != app) continue;
    const char* perm = nullptr;
    while (g_variant_iter_next(perms.get(), "&s", &perm))
      if (std::strcmp(perm, "no") == 0) denied = true;
  }
  return denied;
}

LinuxPermissions::LinuxPermissions(UserDefaults* settings, std::string devices, std::string appId)
    : devices_(std::move(devices)), appId_(std::move(appId)) {
  if (!settings) return;
  cameraSetting_ = settings->string(GstCamera::kSourceKey);
  // The settings outlive this subscription, which is ours.
  settingChanges_ = settings->changed.connect([this, settings](const std::string& key) {
    if (key != GstCamera::kSourceKey) return;
    std::lock_guard lock(settingGate_);
    cameraSetting_ = settings->string(GstCamera::kSourceKey);
  });
}

std::optional<std::string> LinuxPermissions::cameraSetting() const {
  std::lock_guard lock(settingGate_);
  return cameraSetting_;
}

// No camera is no mirror: the row stays to be granted.
bool LinuxPermissions::cameraWith(const std::optional<std::string>& setting) const {
  return GstCamera::hasInput(GstCamera::parseSource(setting), devices_) && !portalDenies("devices", "camera");
}

bool LinuxPermissions::camera() const { return cameraWith(cameraSetting()); }

bool LinuxPermissions::cameraGrantable() const {
  return GstCamera::hasInput(GstCamera::parseSource(cameraSetting()), devices_);
}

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
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(res, nullptr));
    if (!bus) return;
    g_dbus_connection_call(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr, nullptr);
  }, nullptr);
}

}  // namespace brim

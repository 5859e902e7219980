#include "platform/BluetoothBatteries.h"

#include "base/GlibHandles.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

namespace brim {
namespace {

constexpr int kCallTimeoutMs = 3000;

GObjectPtr<GDBusConnection> connect(const std::string& address) {
  if (address.empty()) return GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return GObjectPtr<GDBusConnection>(
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
}

GVariantPtr lookup(GVariant* dict, const char* key) { return GVariantPtr(g_variant_lookup_value(dict, key, nullptr)); }

}  // namespace

std::optional<std::vector<BluetoothBattery>> BluezBatteries::batteries() {
  auto bus = connect(address_);
  if (!bus) return std::nullopt;
  GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                               "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"),
                                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr));
  if (!address_.empty()) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return std::nullopt;

  std::vector<std::pair<std::string, BluetoothBattery>> found;
  GVariantPtr objects(g_variant_get_child_value(reply.get(), 0));
  GVariantIter iter;
  const char* path = nullptr;
  GVariant* ifaces = nullptr;
  g_variant_iter_init(&iter, objects.get());
  while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &ifaces)) {
    GVariantPtr ownIfaces(ifaces);
    GVariantPtr device(g_variant_lookup_value(ifaces, "org.bluez.Device1", G_VARIANT_TYPE_VARDICT));
    GVariantPtr battery(g_variant_lookup_value(ifaces, "org.bluez.Battery1", G_VARIANT_TYPE_VARDICT));
    if (!device || !battery) continue;
    auto connected = lookup(device.get(), "Connected");
    if (!connected || !g_variant_is_of_type(connected.get(), G_VARIANT_TYPE_BOOLEAN) ||
        !g_variant_get_boolean(connected.get()))
      continue;
    auto percent = lookup(battery.get(), "Percentage");
    if (!percent || !g_variant_is_of_type(percent.get(), G_VARIANT_TYPE_BYTE)) continue;
    std::string name;
    for (const char* key : {"Alias", "Name", "Address"}) {
      auto v = lookup(device.get(), key);
      if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) {
        name = g_variant_get_string(v.get(), nullptr);
        break;
      }
    }
    found.push_back({path, {name, std::min<std::int64_t>(g_variant_get_byte(percent.get()), 100)}});
  }
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<BluetoothBattery> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace brim

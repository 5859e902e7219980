/*
 * Reads battery levels of Bluetooth devices over D-Bus from a peer that plays BlueZ, first with
 * the service absent and then with four devices to filter.
 */
#include "platform/BluetoothBatteries.h"

#include "support/BusPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brim {
namespace {

using namespace std::chrono_literals;

// BlueZ stands in on the test's private session bus.
TEST(BluezBatteries, ConnectedDevicesWithALevel) {
  // The peer and the reader must share this bus, so the run stops here without one.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run under dbus-run-session";
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  test::Scratch dir;
  BluezBatteries bluez(address);
  EXPECT_EQ(bluez.batteries(), std::nullopt) << "no BlueZ on the bus yet";

  test::BusPeer peer(queue, dir, "bluez",
                     {R"([{"path": "/org/bluez/hci0/dev_BB", "name": "Casque", "connected": true, "percent": 70},
                          {"path": "/org/bluez/hci0/dev_AA", "name": "Écouteurs", "connected": true, "percent": 35},
                          {"path": "/org/bluez/hci0/dev_CC", "name": "Ancien", "connected": false, "percent": 90},
                          {"path": "/org/bluez/hci0/dev_DD", "name": "Clavier", "connected": true, "percent": null}])"});
  ASSERT_TRUE(peer.ready());
  auto list = bluez.batteries();
  // Keeps the dereference below from touching an empty optional.
  ASSERT_TRUE(list.has_value());
  // Ancien is dropped as disconnected and Clavier for having no level; the order is not the one
  // the peer lists.
  EXPECT_EQ(*list, (std::vector<BluetoothBattery>{{"Écouteurs", 35}, {"Casque", 70}}));
}

}  // namespace
}  // namespace brim

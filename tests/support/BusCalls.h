#pragma once
// Counts, from outside, the calls of one method made on a bus. A monitor
// connection sees the calls in the order the bus took them, so once a marker
// call sent from a connection of our own is seen, every call made before it
// has been counted.
#include "base/GlibHandles.h"
#include "base/ManualQueue.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace brim::test {

class BusCalls {
 public:
  // The calls of `member` on the bus at `address`; from `sender` only when it
  // is given (a unique name), else from any connection but the marker's.
  // The marker calls the same method of `dest` at `path` on `iface`.
  BusCalls(const std::string& address, std::string member, std::string dest, std::string path, std::string iface,
           std::string sender = {})
      : member_(std::move(member)), dest_(std::move(dest)), path_(std::move(path)), iface_(std::move(iface)),
        only_(std::move(sender)) {
    auto connect = [&] {
      return GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr));
    };
    marker_ = connect();
    monitor_ = connect();
    if (!marker_ || !monitor_) return;
    markerName_ = g_dbus_connection_get_unique_name(marker_.get());
    g_dbus_connection_add_filter(monitor_.get(), &BusCalls::filter, this, nullptr);
    const std::string rule = "type='method_call',member='" + member_ + "'";
    const gchar* rules[] = {rule.c_str(), nullptr};
    GVariantPtr reply(g_dbus_connection_call_sync(monitor_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                  g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  5000, nullptr, nullptr));
    ok_ = reply != nullptr;
  }
  ~BusCalls() {
    if (monitor_) g_dbus_connection_close_sync(monitor_.get(), nullptr, nullptr);
  }
  BusCalls(const BusCalls&) = delete;
  BusCalls& operator=(const BusCalls&) = delete;

  bool ok() const { return ok_; }
  // The calls counted, once every one made before now has been.
  int settled(ManualQueue& queue) {
    const int before = marks_;
    GVariantPtr r(g_dbus_connection_call_sync(marker_.get(), dest_.c_str(), path_.c_str(), iface_.c_str(),
                                              member_.c_str(), nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                              nullptr, nullptr));
    EXPECT_TRUE(r) << "the marker call failed";
    EXPECT_TRUE(queue.runUntil([&] { return marks_ > before; })) << "the monitor never saw the marker";
    return counted_;
  }

 private:
  // On GDBus's thread.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer data) {
    auto* self = static_cast<BusCalls*>(data);
    if (!incoming || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return m;
    if (self->member_ == (g_dbus_message_get_member(m) ? g_dbus_message_get_member(m) : "")) {
      const char* sender = g_dbus_message_get_sender(m);
      const std::string from = sender ? sender : "";
      if (from == self->markerName_) ++self->marks_;
      else if (self->only_.empty() || from == self->only_) ++self->counted_;
    }
    // Kept from GDBus: it would answer the calls it watches, and a monitor
    // that sends anything is put off the bus.
    g_object_unref(m);
    return nullptr;
  }

  std::string member_, dest_, path_, iface_, only_, markerName_;
  GObjectPtr<GDBusConnection> marker_, monitor_;
  std::atomic<int> counted_{0}, marks_{0};
  bool ok_ = false;
};

}  // namespace brim::test

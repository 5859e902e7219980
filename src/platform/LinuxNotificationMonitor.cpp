#include "platform/LinuxNotificationMonitor.h"

#include "base/MainQueue.h"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>

namespace brim {

struct LinuxNotificationMonitor::State {
  GDBusConnection* bus = nullptr;
  guint filter = 0;
  MainQueue* main = nullptr;
  Signal<DesktopNotification> seen;

  ~State() {
    if (!bus) return;
    if (filter) g_dbus_connection_remove_filter(bus, filter);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }

  // Runs on the bus's worker thread: reads a Notify call and drops every
  // call, since a monitor may answer nothing. Replies and signals pass.
  static GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    auto* weak = static_cast<std::weak_ptr<State>*>(data);
    if (g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Notifications") == 0 &&
        g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0) {
      GVariant* body = g_dbus_message_get_body(message);
      if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *text = nullptr;
        guint32 replaces = 0;
        GVariant* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        g_variant_get(body, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &text, &actions, &hints,
                      &timeout);
        DesktopNotification n{app, {}, summary, text};
        const gchar* entry = nullptr;
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry) && entry) n.desktopEntry = entry;
        g_variant_unref(actions);
        g_variant_unref(hints);
        if (auto self = weak->lock())
          self->main->post([weak = *weak, n = std::move(n)] {
            if (auto s = weak.lock()) s->seen.emit(n);
          });
      }
    }
    g_object_unref(message);
    return nullptr;
  }
};

LinuxNotificationMonitor::LinuxNotificationMonitor() : state_(std::make_shared<State>()) {
  state_->main = &MainQueue::main();
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (!bus) return;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // The filter goes first, so that no call reaches the connection unfiltered.
  guint filter = g_dbus_connection_add_filter(bus, &State::filterMessage, new std::weak_ptr<State>(state_),
                                              [](gpointer p) { delete static_cast<std::weak_ptr<State>*>(p); });
  const gchar* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                2000, nullptr, nullptr);
  if (!reply) {
    g_dbus_connection_remove_filter(bus, filter);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return;
  }
  g_variant_unref(reply);
  state_->bus = bus;
  state_->filter = filter;
}

LinuxNotificationMonitor::~LinuxNotificationMonitor() = default;

bool LinuxNotificationMonitor::monitoring() const { return state_->bus != nullptr; }

Subscription LinuxNotificationMonitor::observe(std::function<void(const DesktopNotification&)> handler) {
  return state_->seen.connect(std::move(handler));
}

}  // namespace brim

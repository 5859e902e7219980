#include "platform/LinuxNotificationMonitor.h"

#include "base/GlibHandles.h"
#include "base/MainQueue.h"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>

namespace brim {

struct LinuxNotificationMonitor::State {
  GObjectPtr<GDBusConnection> bus;
  guint filter = 0;
  MainQueue* main = nullptr;
  Signal<DesktopNotification> seen;

  ~State() {
    if (!bus) return;
    if (filter) g_dbus_connection_remove_filter(bus.get(), filter);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }

  // Runs on the bus's worker thread: reads a Notify call and drops every
  // call, since a monitor may answer nothing. Replies and signals pass.
  static GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* incomingMessage, gboolean incoming,
                                     gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(incomingMessage) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return incomingMessage;
    // Dropped: the filter owns the message it does not pass on.
    GObjectPtr<GDBusMessage> owned(incomingMessage);
    GDBusMessage* message = owned.get();
    auto* weak = static_cast<std::weak_ptr<State>*>(data);
    if (g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Notifications") == 0 &&
        g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0) {
      GVariant* body = g_dbus_message_get_body(message);
      if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *text = nullptr;
        guint32 replaces = 0;
        GVariant* actions = nullptr;
        GVariant* hintsValue = nullptr;
        gint32 timeout = 0;
        g_variant_get(body, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &text, &actions, &hintsValue,
                      &timeout);
        GVariantPtr actionsHeld(actions), hints(hintsValue);
        DesktopNotification n{app, {}, summary, text};
        const gchar* entry = nullptr;
        if (g_variant_lookup(hints.get(), "desktop-entry", "&s", &entry) && entry) n.desktopEntry = entry;
        if (auto self = weak->lock())
          self->main->post([weak = *weak, n = std::move(n)] {
            if (auto s = weak.lock()) s->seen.emit(n);
          });
      }
    }
    return nullptr;
  }
};

LinuxNotificationMonitor::LinuxNotificationMonitor() : state_(std::make_shared<State>()) {
  state_->main = &MainQueue::main();
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return;
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!bus) return;
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  // The filter goes first, so that no call reaches the connection unfiltered.
  guint filter = g_dbus_connection_add_filter(bus.get(), &State::filterMessage, new std::weak_ptr<State>(state_),
                                              [](gpointer p) { delete static_cast<std::weak_ptr<State>*>(p); });
  const gchar* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
  GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                2000, nullptr, nullptr));
  if (!reply) {
    g_dbus_connection_remove_filter(bus.get(), filter);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return;
  }
  state_->bus = std::move(bus);
  state_->filter = filter;
}

LinuxNotificationMonitor::~LinuxNotificationMonitor() = default;

bool LinuxNotificationMonitor::monitoring() const { return state_->bus != nullptr; }

Subscription LinuxNotificationMonitor::observe(std::function<void(const DesktopNotification&)> handler) {
  return state_->seen.connect(std::move(handler));
}

}  // namespace brim

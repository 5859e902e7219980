/*
 * Carries suite messages as broadcast signals on the session bus and turns the loss of a bus name
 * into a quit event. post packs the values into a GVariant dictionary and emits it; an arriving
 * signal takes the way back through onPost and fromVariant to the handlers connected by observe.
 * The subscriptions and both Signals live in a shared State, which the GDBus callbacks reach only
 * through weak pointers, so a callback that comes too late finds no State and returns.
 */
#include "platform/LinuxSuiteBus.h"

#include "base/GlibHandles.h"

#include <gio/gio.h>

#include <optional>

#include <limits>

namespace brim {
namespace {

// Folds the D-Bus basic types into the few that a SuiteValue holds, with all integer widths
// becoming int64. A type with no counterpart, such as an array, gives nullopt, and onPost then
// drops that key and keeps the rest of the message.
std::optional<SuiteValue> fromVariant(GVariant* v) {
  const GVariantType* t = g_variant_get_type(v);
  if (g_variant_type_equal(t, G_VARIANT_TYPE_BOOLEAN)) return SuiteValue(bool(g_variant_get_boolean(v)));
  if (g_variant_type_equal(t, G_VARIANT_TYPE_BYTE)) return SuiteValue(std::int64_t(g_variant_get_byte(v)));
  if (g_variant_type_equal(t, G_VARIANT_TYPE_INT16)) return SuiteValue(std::int64_t(g_variant_get_int16(v)));
  if (g_variant_type_equal(t, G_VARIANT_TYPE_UINT16)) return SuiteValue(std::int64_t(g_variant_get_uint16(v)));
  if (g_variant_type_equal(t, G_VARIANT_TYPE_INT32)) return SuiteValue(std::int64_t(g_variant_get_int32(v)));
  if (g_variant_type_equal(t, G_VARIANT_TYPE_UINT32)) return SuiteValue(std::int64_t(g_variant_get_uint32(v)));
  if (g_variant_type_equal(t, G_VARIANT_TYPE_INT64)) return SuiteValue(std::int64_t(g_variant_get_int64(v)));
  if (g_variant_type_equal(t, G_VARIANT_TYPE_UINT64)) {
    // A plain cast would turn 2^63 and above negative, so such values are held at
    // 9223372036854775807.
    guint64 u = g_variant_get_uint64(v);
    auto max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    return SuiteValue(std::int64_t(u > max ? max : u));
  }
  if (g_variant_type_equal(t, G_VARIANT_TYPE_DOUBLE)) return SuiteValue(g_variant_get_double(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return SuiteValue(std::string(g_variant_get_string(v, nullptr)));
  return std::nullopt;
}

// The result is a floating reference that the builder in post takes over, so it must not be
// unreffed there. Integers leave as int64 whatever width they once arrived in.
GVariant* toVariant(const SuiteValue& v) {
  if (auto b = std::get_if<bool>(&v)) return g_variant_new_boolean(*b);
  if (auto i = std::get_if<std::int64_t>(&v)) return g_variant_new_int64(*i);
  if (auto d = std::get_if<double>(&v)) return g_variant_new_double(*d);
  return g_variant_new_string(std::get<std::string>(v).c_str());
}

}  // namespace

// Members are destroyed in reverse order, so the subscriptions go before the reference to the
// connection they were made on.
struct LinuxSuiteBus::State {
  GObjectPtr<GDBusConnection> bus;
  BusSignalSubscription postSub;
  std::vector<BusSignalSubscription> quitSubs;
  Signal<std::string, SuiteInfo> messages;
  Signal<std::string> quits;

  // The handlers get a weak reference of their own, freed by GDBus.
  static gpointer weakData(const std::shared_ptr<State>& s) { return new std::weak_ptr<State>(s); }
  static void freeWeak(gpointer p) { delete static_cast<std::weak_ptr<State>*>(p); }
  // The strong pointer keeps the State alive until the callback returns, even if a handler
  // destroys the bus object during the emit.
  static std::shared_ptr<State> lock(gpointer p) { return static_cast<std::weak_ptr<State>*>(p)->lock(); }

  static void onPost(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                     gpointer data) {
    auto self = lock(data);
    // Any program on the bus can emit this signal with other arguments, and g_variant_get needs a
    // matching type.
    if (!self || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv})"))) return;
    const gchar* name = nullptr;
    GVariantIter* entries = nullptr;
    // The & makes name point into params without a copy, while the iterator is newly allocated and
    // has to be freed.
    g_variant_get(params, "(&sa{sv})", &name, &entries);
    GVariantIterPtr iter(entries);
    SuiteInfo info;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // g_variant_iter_loop releases the previous value on each turn, so value is not unreffed here,
    // and a break out of the loop would leak the current one.
    while (g_variant_iter_loop(iter.get(), "{&sv}", &key, &value))
      if (auto v = fromVariant(value)) info[key] = *v;
    self->messages.emit(std::string(name), info);
  }

  static void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* params, gpointer data) {
    auto self = lock(data);
    if (!self || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return;
    const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    // An empty string means no owner: ":1.42" then "" is a quit, "" then ":1.42" a start, and two
    // filled names a handover.
    g_variant_get(params, "(&s&s&s)", &name, &oldOwner, &newOwner);
    // Lost by its owner and taken by no one: the application is gone.
    if (*oldOwner && !*newOwner) self->quits.emit(std::string(name));
  }
};

LinuxSuiteBus::LinuxSuiteBus() : state_(std::make_shared<State>()) {
  state_->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  GDBusConnection* bus = state_->bus.get();
  if (!bus) return;
  // The null sender matches every connection, our own included, so a post also comes back to our
  // own observers.
  state_->postSub = BusSignalSubscription(
      bus, g_dbus_connection_signal_subscribe(bus, nullptr, kInterface, kSignal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                              &State::onPost, State::weakData(state_), &State::freeWeak));
}

LinuxSuiteBus::~LinuxSuiteBus() = default;

bool LinuxSuiteBus::connected() const { return state_->bus != nullptr; }

void LinuxSuiteBus::post(const std::string& name, const SuiteInfo& info) {
  if (!state_->bus) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [k, v] : info) g_variant_builder_add(&b, "{sv}", k.c_str(), toVariant(v));
  // Passing &b ends the builder and frees its contents, so no clear is needed.
  g_dbus_connection_emit_signal(state_->bus.get(), nullptr, kPath, kInterface, kSignal,
                                g_variant_new("(sa{sv})", name.c_str(), &b), nullptr);
  // Sent now, not at the next turn of the loop.
  g_dbus_connection_flush(state_->bus.get(), nullptr, nullptr, nullptr);
}

Subscription LinuxSuiteBus::observe(std::function<void(const std::string&, const SuiteInfo&)> handler) {
  return state_->messages.connect(std::move(handler));
}

// The identifier is matched against the signal's first argument, so only changes of that name
// arrive. Dropping the returned token ends the handler, while the bus subscriptions stay until the
// State goes.
Subscription LinuxSuiteBus::observeQuit(const std::vector<std::string>& appIDs,
                                        std::function<void(const std::string&)> handler) {
  if (state_->bus)
    for (const auto& id : appIDs)
      state_->quitSubs.emplace_back(
          state_->bus.get(),
          g_dbus_connection_signal_subscribe(state_->bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus",
                                             "NameOwnerChanged", "/org/freedesktop/DBus", id.c_str(),
                                             G_DBUS_SIGNAL_FLAGS_NONE, &State::onOwnerChanged, State::weakData(state_),
                                             &State::freeWeak));
  return state_->quits.connect(std::move(handler));
}

}  // namespace brim

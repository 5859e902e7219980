#include "platform/ShareService.h"

#include "base/Format.h"
#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "base/Text.h"

#include <algorithm>
#include <iterator>

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace brim {

namespace {

constexpr const char* kConnectNames[] = {"org.kde.kdeconnect.daemon", "org.kde.kdeconnect"};
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kNames[] = {kConnectNames[0], kConnectNames[1], kPortal};
constexpr std::size_t kPortalIndex = 2;

}  // namespace

// A device's name as the route carries it: a peer's text, so bounded.
constexpr std::size_t kDeviceNameLength = 60;

struct DBusShareService::Impl : std::enable_shared_from_this<Impl> {
  GObjectPtr<GDBusConnection> bus;
  // Of each name in kNames: it has an owner; the bus can start it.
  bool owned[3] = {false, false, false};
  bool activatable[3] = {false, false, false};
  // Of a running KDE Connect daemon: the name of its first reachable paired
  // device; or that it said it has none.
  std::string deviceName;
  bool noDevice = false;
  std::uint64_t devicesAsked = 0;  // a reply to an earlier question is stale
  std::vector<guint> watches;  // NameOwnerChanged and the daemon's own signals
  Signal<> changes;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};

  ~Impl() {
    g_cancellable_cancel(cancellable.get());
    for (guint w : watches) g_dbus_connection_signal_unsubscribe(bus.get(), w);
  }

  bool usable(std::size_t i) const { return owned[i] || activatable[i]; }
  bool available() const {
    for (std::size_t i = 0; i < std::size(kNames); ++i)
      if (usable(i)) return true;
    return false;
  }
  bool portal() const { return usable(kPortalIndex); }
  // The KDE Connect daemon's name: one that runs, else one the bus can start.
  std::string connectName() const {
    for (std::size_t i = 0; i < std::size(kConnectNames); ++i)
      if (owned[i]) return kNames[i];
    for (std::size_t i = 0; i < std::size(kConnectNames); ++i)
      if (activatable[i]) return kNames[i];
    return {};
  }
  ShareRoute route() const {
    if (!connectName().empty()) {
      if (!deviceName.empty()) return {ShareRoute::Kind::device, deviceName};
      // A running daemon without a reachable device: share() mails instead.
      if (noDevice && portal()) return {ShareRoute::Kind::mail, {}};
      return {ShareRoute::Kind::kdeConnect, {}};
    }
    if (portal()) return {ShareRoute::Kind::mail, {}};
    return {};
  }
  // Runs a change of what is known and tells when it moved the availability
  // or the route.
  void update(const std::function<void()>& change) {
    const bool before = available();
    const ShareRoute was = route();
    change();
    if (available() != before || route() != was) changes.emit();
  }
  // The KDE Connect daemon's name when one runs; empty otherwise (one the
  // bus could start is not started only to be asked).
  std::string runningConnect() const {
    for (std::size_t i = 0; i < std::size(kConnectNames); ++i)
      if (owned[i]) return kNames[i];
    return {};
  }
  // Asks a running daemon for its first reachable paired device and its
  // name. Raw `this` below: call() runs its callback only while the owner lives.
  void askDevices() {
    const std::string name = runningConnect();
    const std::uint64_t asked = ++devicesAsked;
    if (name.empty()) {
      update([&] {
        deviceName.clear();
        noDevice = false;
      });
      return;
    }
    call(name.c_str(), "/modules/kdeconnect", "org.kde.kdeconnect.daemon", "devices",
         g_variant_new("(bb)", TRUE, TRUE), "(as)", nullptr, [this, name, asked](GVariant* reply) {
           if (asked != devicesAsked) return;
           std::string first;
           if (reply) {
             GVariantIter* list = nullptr;
             g_variant_get(reply, "(as)", &list);
             GVariantIterPtr ids(list);
             const char* id = nullptr;
             if (g_variant_iter_next(ids.get(), "&s", &id)) first = id;
           }
           if (first.empty()) {
             update([&] {
               deviceName.clear();
               noDevice = reply != nullptr;  // no answer: nothing is known
             });
             return;
           }
           call(name.c_str(), "/modules/kdeconnect", "org.kde.kdeconnect.daemon", "deviceNames",
                g_variant_new("(bb)", TRUE, TRUE), "(a{ss})", nullptr, [this, first, asked](GVariant* names) {
                  if (asked != devicesAsked) return;
                  std::string found;
                  if (names) {
                    GVariantPtr dict(g_variant_get_child_value(names, 0));
                    const char* value = nullptr;
                    if (g_variant_lookup(dict.get(), first.c_str(), "&s", &value) && value)
                      found = prefixGraphemes(trimUnicodeWhitespace(value), kDeviceNameLength);
                  }
                  update([&] {
                    deviceName = found;
                    noDevice = false;
                  });
                });
         });
  }

  void follow() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      watches.push_back(g_dbus_connection_signal_subscribe(
          bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
          kNames[i], G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
            auto self = static_cast<std::weak_ptr<Impl>*>(data)->lock();
            if (!self || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return;
            const char *name = nullptr, *was = nullptr, *now = nullptr;
            g_variant_get(params, "(&s&s&s)", &name, &was, &now);
            for (std::size_t j = 0; j < std::size(kNames); ++j)
              if (g_strcmp0(name, kNames[j]) == 0) {
                self->update([&] { self->owned[j] = now[0] != '\0'; });
                if (j < std::size(kConnectNames)) self->askDevices();
              }
          },
          new std::weak_ptr<Impl>(weak_from_this()), [](gpointer p) { delete static_cast<std::weak_ptr<Impl>*>(p); }));
    }
    // The daemon tells when its devices come, go or are renamed.
    for (const char* name : kConnectNames)
      for (const char* iface : {"org.kde.kdeconnect.daemon", "org.kde.kdeconnect.device"})
        watches.push_back(g_dbus_connection_signal_subscribe(
            bus.get(), name, iface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
              if (auto self = static_cast<std::weak_ptr<Impl>*>(data)->lock()) self->askDevices();
            },
            new std::weak_ptr<Impl>(weak_from_this()), [](gpointer p) { delete static_cast<std::weak_ptr<Impl>*>(p); }));
    // Asked after the watches are in place, so that no change goes unseen;
    // the bus answers after any change it told before. Raw `this` below:
    // call() runs its callback only while the owner lives.
    for (std::size_t i = 0; i < std::size(kNames); ++i)
      call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
           g_variant_new("(s)", kNames[i]), "(b)", nullptr, [this, i](GVariant* r) {
             gboolean has = FALSE;
             if (r) g_variant_get(r, "(b)", &has);
             update([&] { owned[i] = has; });
             if (i < std::size(kConnectNames)) askDevices();
           });
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr,
         "(as)", nullptr, [this](GVariant* r) {
           if (!r) return;
           GVariantIter* list = nullptr;
           g_variant_get(r, "(as)", &list);
           GVariantIterPtr names(list);
           const char* name = nullptr;
           bool found[3] = {false, false, false};
           while (g_variant_iter_next(names.get(), "&s", &name))
             for (std::size_t j = 0; j < std::size(kNames); ++j)
               if (g_strcmp0(name, kNames[j]) == 0) found[j] = true;
           update([&] { std::copy(std::begin(found), std::end(found), activatable); });
         });
  }

  // Calls and hands the reply (or null) to fn on the main thread, unless the service is gone.
  void call(const char* name, const char* path, const char* iface, const char* method, GVariant* args,
            const char* replyType, GUnixFDList* fds, std::function<void(GVariant*)> fn) {
    struct Pending {
      std::weak_ptr<Impl> owner;
      std::function<void(GVariant*)> fn;
    };
    auto* pending = new Pending{weak_from_this(), std::move(fn)};
    g_dbus_connection_call_with_unix_fd_list(
        bus.get(), name, path, iface, method, args, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, fds, cancellable.get(),
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          GVariantPtr reply(
              g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, res, nullptr));
          if (p->owner.lock()) p->fn(reply.get());
        },
        pending);
  }

  void shareByConnect(const std::vector<std::string>& urls, std::function<void(bool)> done) {
    auto name = connectName();
    call(name.c_str(), "/modules/kdeconnect", "org.kde.kdeconnect.daemon", "devices", g_variant_new("(bb)", TRUE, TRUE),
         "(as)", nullptr, [self = shared_from_this(), name, urls, done](GVariant* reply) {
           std::string device;
           if (reply) {
             GVariantIter* list = nullptr;
             g_variant_get(reply, "(as)", &list);
             GVariantIterPtr ids(list);
             const char* id = nullptr;
             if (g_variant_iter_next(ids.get(), "&s", &id)) device = id;
           }
           if (device.empty()) {
             // No device reachable: a mail still can carry the files.
             if (self->portal()) {
               self->shareByMail(urls, done);
             } else {
               done(false);
             }
             return;
           }
           const std::string path = "/modules/kdeconnect/devices/" + device + "/share";
           auto left = std::make_shared<std::size_t>(urls.size());
           auto ok = std::make_shared<bool>(true);
           for (const auto& url : urls)
             self->call(name.c_str(), path.c_str(), "org.kde.kdeconnect.device.share", "shareUrl",
                        g_variant_new("(s)", url.c_str()), nullptr, nullptr, [left, ok, done](GVariant* r) {
                          if (!r) *ok = false;
                          if (--*left == 0) done(*ok);
                        });
         });
  }

  void shareByMail(const std::vector<std::string>& urls, std::function<void(bool)> done) {
    GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
    GVariantBuilder handles;
    g_variant_builder_init(&handles, G_VARIANT_TYPE("ah"));
    for (const auto& url : urls) {
      auto path = pathFromFileURL(url);
      int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY) : -1;
      if (fd < 0) continue;
      int index = g_unix_fd_list_append(fds.get(), fd, nullptr);
      ::close(fd);  // the list keeps its own copy
      if (index >= 0) g_variant_builder_add(&handles, "h", index);
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "attachment_fds", g_variant_builder_end(&handles));
    call(kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Email", "ComposeEmail",
         g_variant_new("(sa{sv})", "", &options), "(o)", fds.get(), [done](GVariant* reply) { done(reply != nullptr); });
  }
};

DBusShareService::DBusShareService(const std::string& busAddress) : impl_(std::make_shared<Impl>()) {
  if (busAddress.empty()) {
    impl_->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  } else {
    impl_->bus.reset(g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (impl_->bus) g_dbus_connection_set_exit_on_close(impl_->bus.get(), FALSE);
  }
  if (!impl_->bus) return;
  impl_->follow();
}

DBusShareService::~DBusShareService() = default;

bool DBusShareService::available() const { return impl_->available(); }

ShareRoute DBusShareService::route() const { return impl_->route(); }

Subscription DBusShareService::observe(std::function<void()> changed) { return impl_->changes.connect(std::move(changed)); }

void DBusShareService::share(const std::vector<std::string>& fileURLs, std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  if (fileURLs.empty() || !available()) {
    MainQueue::main().post([done] { done(false); });
    return;
  }
  if (!impl_->connectName().empty()) {
    impl_->shareByConnect(fileURLs, std::move(done));
  } else {
    impl_->shareByMail(fileURLs, std::move(done));
  }
}

}  // namespace brim

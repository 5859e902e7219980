#include "platform/ShareService.h"

#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "base/Text.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace brim {

namespace {

constexpr const char* kConnectNames[] = {"org.kde.kdeconnect.daemon", "org.kde.kdeconnect"};
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";

}  // namespace

struct DBusShareService::Impl : std::enable_shared_from_this<Impl> {
  GObjectPtr<GDBusConnection> bus;
  std::string connectName;  // the KDE Connect daemon's name on the bus, when it runs
  bool portal = false;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};

  ~Impl() { g_cancellable_cancel(cancellable.get()); }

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
    auto name = connectName;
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
             if (self->portal) {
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

DBusShareService::DBusShareService() : impl_(std::make_shared<Impl>()) {
  impl_->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!impl_->bus) return;
  // Who is there is asked once; a daemon started later counts after the next launch.
  for (const char* name : kConnectNames)
    impl_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", name), "(b)", nullptr, [impl = impl_.get(), name](GVariant* r) {
                  gboolean has = FALSE;
                  if (r) g_variant_get(r, "(b)", &has);
                  if (has && impl->connectName.empty()) impl->connectName = name;
                });
  impl_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
              g_variant_new("(s)", kPortal), "(b)", nullptr, [impl = impl_.get()](GVariant* r) {
                gboolean has = FALSE;
                if (r) g_variant_get(r, "(b)", &has);
                impl->portal = has;
              });
}

DBusShareService::~DBusShareService() = default;

bool DBusShareService::available() const { return !impl_->connectName.empty() || impl_->portal; }

void DBusShareService::share(const std::vector<std::string>& fileURLs, std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  if (fileURLs.empty() || !available()) {
    MainQueue::main().post([done] { done(false); });
    return;
  }
  if (!impl_->connectName.empty()) {
    impl_->shareByConnect(fileURLs, std::move(done));
  } else {
    impl_->shareByMail(fileURLs, std::move(done));
  }
}

}  // namespace brim

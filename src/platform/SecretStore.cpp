#include "platform/SecretStore.h"

#include "base/GlibHandles.h"
#include "base/WorkQueue.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace brim {
namespace {

constexpr std::size_t kMaxFileBytes = 4096;

const SecretSchema* schema() {
  // Matched on the attributes only, so an item made with secret-tool counts.
  static const SecretSchema s = {"app.brimlet.Secret",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SecretSchemaAttributeType(0)}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

WorkQueue& fileQueue() { return WorkQueue::named("vey.secret"); }

// The fallback file: a regular file of at most 4 KiB, read without following
// a link; none when absent or unreadable.
std::optional<std::string> readFile(const std::string& path, bool& failed) {
  failed = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failed = errno != ENOENT;
    return std::nullopt;
  }
  struct stat st{};
  std::optional<std::string> out;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= kMaxFileBytes) {
    std::string s(std::size_t(st.st_size), '\0');
    ssize_t n = ::read(fd, s.data(), s.size());
    if (n == st.st_size) out = s;
    else failed = true;
  } else {
    failed = true;
  }
  ::close(fd);
  return out;
}

bool writeFile(const std::string& folder, const std::string& path, const std::string& secret) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  fchmod(fd, 0600);
  bool ok = ::write(fd, secret.data(), secret.size()) == ssize_t(secret.size()) && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

// The Secret Service side: each call is cancelled after the answer limit.
struct DesktopSecretStore::Service {
  template <class R>
  struct Op {
    explicit Op(std::function<void(R)> d) : done(std::move(d)) {}
    std::function<void(R)> done;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    Timer limit;
  };

  template <class R>
  static Op<R>* begin(std::function<void(R)> done) {
    auto* op = new Op<R>(std::move(done));
    // The op owns the timer, so the cancellable outlives it.
    GCancellable* c = op->cancellable.get();
    op->limit = MainQueue::main().after(kAnswerLimit, [c] { g_cancellable_cancel(c); });
    return op;
  }
};

std::shared_ptr<DesktopSecretStore> DesktopSecretStore::create(std::string folder, Access access) {
  return std::make_shared<DesktopSecretStore>(std::move(folder), access);
}

DesktopSecretStore::DesktopSecretStore(std::string folder, Access access)
    : folder_(std::move(folder)), access_(access) {}
DesktopSecretStore::~DesktopSecretStore() = default;

std::string DesktopSecretStore::filePath() const { return folder_ + "/" + kFileName; }

void DesktopSecretStore::withBackend(std::function<void(Backend)> fn) {
  struct Ask {
    std::function<void(Backend)> fn;
    GObjectPtr<GDBusConnection> bus;
  };
  auto* ask = new Ask{std::move(fn), {}};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, [](GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
    ask->bus.reset(g_bus_get_finish(res, nullptr));
    if (!ask->bus) {
      ask->fn(Backend::file);
      return;
    }
    // Owned now, or started on demand by the bus.
    GDBusConnection* bus = ask->bus.get();
    g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                           nullptr, [](GObject* src, GAsyncResult* res, gpointer data) {
                             std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
                             bool found = false;
                             if (GVariantPtr v{g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr)}) {
                               GVariantIter* names = nullptr;
                               const char* name = nullptr;
                               g_variant_get(v.get(), "(as)", &names);
                               GVariantIterPtr it(names);
                               while (g_variant_iter_next(it.get(), "&s", &name))
                                 if (g_strcmp0(name, "org.freedesktop.secrets") == 0) found = true;
                             }
                             if (found) {
                               ask->fn(Backend::service);
                               return;
                             }
                             GDBusConnection* bus = ask->bus.get();
                             g_dbus_connection_call(
                                 bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                 [](GObject* src, GAsyncResult* res, gpointer data) {
                                   std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
                                   gboolean owned = FALSE;
                                   if (GVariantPtr v{
                                           g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr)})
                                     g_variant_get(v.get(), "(b)", &owned);
                                   ask->fn(owned ? Backend::service : Backend::file);
                                 },
                                 ask.release());
                           },
                           ask.release());
  }, ask);
}

namespace {

// The secret's memory is wiped when freed.
struct SecretFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};

void serviceLookup(std::function<void(SecretStore::Lookup)> done) {
  using Op = DesktopSecretStore::Service::Op<SecretStore::Lookup>;
  auto* op = DesktopSecretStore::Service::begin<SecretStore::Lookup>(std::move(done));
  secret_password_lookup(schema(), op->cancellable.get(), [](GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Op> op(static_cast<Op*>(data));
    GError* error = nullptr;
    std::unique_ptr<gchar, SecretFree> pw(secret_password_lookup_finish(res, &error));
    GErrorPtr failure(error);
    SecretStore::Lookup r;
    if (failure) {
      r.status = SecretStore::Status::failed;
    } else if (pw) {
      r = {SecretStore::Status::ok, pw.get()};
    } else {
      r.status = SecretStore::Status::absent;
    }
    auto fn = std::move(op->done);
    if (fn) fn(r);
  }, op, "service", DesktopSecretStore::kService, "account", DesktopSecretStore::kAccount, nullptr);
}

void serviceStore(const std::string& secret, std::function<void(bool)> done) {
  using Op = DesktopSecretStore::Service::Op<bool>;
  auto* op = DesktopSecretStore::Service::begin<bool>(std::move(done));
  secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, "Brimlet : foyer Nuvelo partagé", secret.c_str(),
                        op->cancellable.get(), [](GObject*, GAsyncResult* res, gpointer data) {
                          std::unique_ptr<Op> op(static_cast<Op*>(data));
                          gboolean ok = secret_password_store_finish(res, nullptr);
                          auto fn = std::move(op->done);
                          if (fn) fn(ok);
                        },
                        op, "service", DesktopSecretStore::kService, "account", DesktopSecretStore::kAccount,
                        nullptr);
}

void serviceClear(std::function<void(bool)> done) {
  using Op = DesktopSecretStore::Service::Op<bool>;
  auto* op = DesktopSecretStore::Service::begin<bool>(std::move(done));
  secret_password_clear(schema(), op->cancellable.get(), [](GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Op> op(static_cast<Op*>(data));
    GError* error = nullptr;
    secret_password_clear_finish(res, &error);
    GErrorPtr failure(error);
    bool ok = !failure;
    auto fn = std::move(op->done);
    if (fn) fn(ok);
  }, op, "service", DesktopSecretStore::kService, "account", DesktopSecretStore::kAccount, nullptr);
}

// Runs job on the file queue and hands its result to the main queue.
template <class R>
void onFileQueue(std::function<R()> job, std::function<void(R)> done) {
  fileQueue().async([job = std::move(job), done = std::move(done)]() mutable {
    R r = job();
    MainQueue::main().post([done = std::move(done), r = std::move(r)] { done(r); });
  });
}

}  // namespace

void DesktopSecretStore::lookup(std::function<void(Lookup)> done) {
  auto self = shared_from_this();
  withBackend([self, done = std::move(done)](Backend b) mutable {
    if (b == Backend::file) {
      std::string path = self->filePath();
      onFileQueue<Lookup>([path] {
        bool failed = false;
        auto s = readFile(path, failed);
        if (s) return Lookup{Status::ok, *s};
        return Lookup{failed ? Status::failed : Status::absent, {}};
      }, std::move(done));
      return;
    }
    serviceLookup([self, done = std::move(done)](Lookup r) mutable {
      if (r.status != Status::absent) {
        done(r);
        return;
      }
      // A token kept in the file while no Secret Service existed moves in now.
      std::string path = self->filePath();
      bool move = self->access_ == Access::readWrite;
      onFileQueue<Lookup>([path] {
        bool failed = false;
        auto s = readFile(path, failed);
        return s ? Lookup{Status::ok, *s} : Lookup{Status::absent, {}};
      }, [self, move, done = std::move(done)](Lookup fromFile) mutable {
        if (fromFile.status != Status::ok) {
          done({Status::absent, {}});
          return;
        }
        if (!move) {
          done(fromFile);
          return;
        }
        std::string token = fromFile.secret;
        serviceStore(token, [self, token, done = std::move(done)](bool stored) mutable {
          if (!stored) {
            done({Status::ok, token});
            return;
          }
          serviceLookup([self, token, done = std::move(done)](Lookup back) mutable {
            if (back.status == Status::ok && back.secret == token) {
              std::string path = self->filePath();
              onFileQueue<bool>([path] { return ::unlink(path.c_str()) == 0; }, [](bool) {});
            }
            done({Status::ok, token});
          });
        });
      });
    });
  });
}

void DesktopSecretStore::store(const std::string& secret, std::function<void(bool)> done) {
  if (access_ == Access::readOnly) {
    if (done) MainQueue::main().post([done = std::move(done)] { done(false); });
    return;
  }
  auto self = shared_from_this();
  withBackend([self, secret, done = std::move(done)](Backend b) mutable {
    if (b == Backend::service) {
      serviceStore(secret, std::move(done));
      return;
    }
    std::string folder = self->folder_, path = self->filePath();
    onFileQueue<bool>([folder, path, secret] { return writeFile(folder, path, secret); },
                      [done = std::move(done)](bool ok) {
                        if (done) done(ok);
                      });
  });
}

void DesktopSecretStore::clear(std::function<void(bool)> done) {
  if (access_ == Access::readOnly) {
    if (done) MainQueue::main().post([done = std::move(done)] { done(false); });
    return;
  }
  auto self = shared_from_this();
  withBackend([self, done = std::move(done)](Backend b) mutable {
    auto answer = [done = std::move(done)](bool ok) {
      if (done) done(ok);
    };
    if (b == Backend::service) {
      serviceClear(std::move(answer));
      return;
    }
    std::string path = self->filePath();
    onFileQueue<bool>([path] { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }, std::move(answer));
  });
}

}  // namespace brim

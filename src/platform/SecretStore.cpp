/*
 * Keeps one secret in the desktop's Secret Service, or in a private file while the service cannot
 * take it without asking the user. lookup(), store() and clear() begin with withBackend(), which
 * asks over the session bus whether a usable default collection exists; libsecret calls and jobs
 * on the file queue follow, and completions carry the results. In a read-write store, a token
 * found in the file moves into the service once that is usable, during a lookup or after a bus
 * signal reaches collectionsChanged(). Pending operations hold the store through
 * shared_from_this(), so a shared_ptr must own it, as create() arranges.
 */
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

// A fallback file above this size counts as a failed read; it is not cut to fit.
constexpr std::size_t kMaxSecretBytes = 4096;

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

// Reads, writes and removals of the fallback file all go through this one queue.
WorkQueue& fileQueue() { return WorkQueue::named("vey.secret"); }

// The fallback file: a regular file of at most 4 KiB, read without following
// a link; none when absent or unreadable.
std::optional<std::string> readSecretFile(const std::string& path, bool& failed) {
  failed = false;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular-file test below
  // then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means that there is no secret. A symbolic link, refused by O_NOFOLLOW,
    // or a permission error is a failure, which callers can tell apart from absence.
    failed = errno != ENOENT;
    return std::nullopt;
  }
  struct stat st{};
  std::optional<std::string> out;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= kMaxSecretBytes) {
    std::string s(std::size_t(st.st_size), '\0');
    ssize_t n = ::read(fd, s.data(), s.size());
    // A short read is a failure, since part of a token would look like a whole one.
    if (n == st.st_size) out = s;
    else failed = true;
  } else {
    failed = true;
  }
  ::close(fd);
  return out;
}

// Writes a temporary file and renames it over the old one, so a reader sees either the old secret
// or the new one, whole. The temporary file sits in the same folder because rename() cannot cross
// file systems.
bool writeSecretFile(const std::string& folder, const std::string& path, const std::string& secret) {
  std::error_code ec;
  // The error is not looked at here: without the folder, mkstemp() below fails and the function
  // returns false.
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  fchmod(fd, 0600);
  // The data is flushed before the rename, so that the new name does not come to stand for
  // contents that never reached the disk. A partial write counts as failed.
  bool ok = ::write(fd, secret.data(), secret.size()) == ssize_t(secret.size()) && fsync(fd) == 0;
  // close() stands first in the expression so that the descriptor is released even after a failed
  // write.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

// The Secret Service side: each call is cancelled after the answer limit.
struct DesktopSecretStore::Service {
  // One pending libsecret call. It travels as the call's user data, and the finishing callback
  // takes it into a unique_ptr, which also ends the timer.
  template <class R>
  struct Op {
    explicit Op(std::function<void(R)> d) : done(std::move(d)) {}
    std::function<void(R)> done;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    Timer limit;
  };

  // Returns an op that nobody owns yet: it must be passed to a call whose callback deletes it.
  // When the limit passes, the cancelled call still finishes, with an error, so `done` runs then
  // too.
  template <class R>
  static Op<R>* begin(std::function<void(R)> done) {
    auto* op = new Op<R>(std::move(done));
    // The op owns the timer, so the cancellable outlives it.
    GCancellable* c = op->cancellable.get();
    op->limit = MainQueue::main().after(kAnswerLimit, [c] { g_cancellable_cancel(c); });
    return op;
  }
};

// The bus signals that say a collection was created, changed (locked or
// unlocked) or that the service came or went.
struct DesktopSecretStore::Watch {
  // Declared before the subscriptions so that it is destroyed after them: they are made on this
  // connection.
  GObjectPtr<GDBusConnection> bus;
  std::vector<BusSignalSubscription> subs;
  // These two flags belong to collectionsChanged(): a check is under way, and a signal came during
  // it.
  bool checking = false;
  bool again = false;
};

// Watching starts here and not in the constructor because weak_from_this() is empty until a
// shared_ptr owns the object. A read-only store does not watch, since following the service may
// move the file's token.
std::shared_ptr<DesktopSecretStore> DesktopSecretStore::create(std::string folder, Access access) {
  auto store = std::make_shared<DesktopSecretStore>(std::move(folder), access);
  if (access == Access::readWrite) store->watch();
  return store;
}

DesktopSecretStore::DesktopSecretStore(std::string folder, Access access)
    : folder_(std::move(folder)), access_(access) {}
DesktopSecretStore::~DesktopSecretStore() = default;

std::string DesktopSecretStore::filePath() const { return folder_ + "/" + kFileName; }

namespace {

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";

using BackendFn = std::function<void(GDBusConnection*, int)>;

// Asks the service for its default collection and whether it is locked:
// 0 usable, 1 locked or no answer, 2 none. Neither call prompts.
void askDefault(GDBusConnection* bus, std::function<void(int)> fn) {
  // Carried through both calls. Each callback takes it into a unique_ptr, so an early return frees
  // it, and release() hands it on to the next call.
  struct Ask {
    std::function<void(int)> fn;
    GObjectPtr<GDBusConnection> bus;
  };
  auto* ask = new Ask{std::move(fn), GObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(bus)))};
  g_dbus_connection_call(
      bus, kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
        GVariantPtr v{g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr)};
        if (!v) {
          ask->fn(1);
          return;
        }
        const char* path = nullptr;
        g_variant_get(v.get(), "(&o)", &path);
        // The Secret Service answers "/" when no collection has the alias.
        if (g_strcmp0(path, "/") == 0) {
          ask->fn(2);
          return;
        }
        // Taken out before the call, because ask.release() is among its arguments and their order
        // of evaluation is unspecified.
        GDBusConnection* bus = ask->bus.get();
        g_dbus_connection_call(bus, kSecrets, path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                               [](GObject* src, GAsyncResult* res, gpointer data) {
                                 std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
                                 GVariantPtr v{g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr)};
                                 // Starts as locked, so an error, a timeout or a value of another
                                 // type never passes for a usable collection.
                                 int state = 1;
                                 if (v) {
                                   GVariant* inner = nullptr;
                                   g_variant_get(v.get(), "(v)", &inner);
                                   GVariantPtr held(inner);
                                   if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN))
                                     state = g_variant_get_boolean(inner) ? 1 : 0;
                                 }
                                 ask->fn(state);
                               },
                               ask.release());
      },
      ask);
}

}  // namespace

// Finds where a secret can go without a prompt, and calls fn once. Without a session bus the
// answer is the file. Otherwise the service must be one the bus can start, or failing that, one
// already running; if neither holds, the answer is again the file. An existing service is then
// asked about its default collection, which gives service, locked or noDefault.
void DesktopSecretStore::withBackend(std::function<void(Backend)> fn) {
  struct Ask {
    std::function<void(Backend)> fn;
    GObjectPtr<GDBusConnection> bus;
  };
  // Where the secret goes, from what the service says of its default collection.
  static constexpr auto withDefault = [](std::unique_ptr<Ask> ask) {
    GDBusConnection* bus = ask->bus.get();
    // A shared_ptr because std::function needs a copyable callable, which a captured unique_ptr
    // would prevent.
    askDefault(bus, [ask = std::shared_ptr<Ask>(std::move(ask))](int state) {
      ask->fn(state == 0 ? Backend::service : state == 2 ? Backend::noDefault : Backend::locked);
    });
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
                             // A failed call leaves `found` false, and the question whether the
                             // name has an owner still gets its chance.
                             if (GVariantPtr v{g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr)}) {
                               GVariantIter* names = nullptr;
                               const char* name = nullptr;
                               g_variant_get(v.get(), "(as)", &names);
                               GVariantIterPtr it(names);
                               while (g_variant_iter_next(it.get(), "&s", &name))
                                 if (g_strcmp0(name, kSecrets) == 0) found = true;
                             }
                             if (found) {
                               withDefault(std::move(ask));
                               return;
                             }
                             // A service that the session started itself, without an activation
                             // file, shows up only through this second question.
                             GDBusConnection* bus = ask->bus.get();
                             g_dbus_connection_call(
                                 bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", g_variant_new("(s)", kSecrets), G_VARIANT_TYPE("(b)"),
                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                 [](GObject* src, GAsyncResult* res, gpointer data) {
                                   std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
                                   gboolean owned = FALSE;
                                   if (GVariantPtr v{
                                           g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr)})
                                     g_variant_get(v.get(), "(b)", &owned);
                                   if (!owned) {
                                     ask->fn(Backend::file);
                                     return;
                                   }
                                   withDefault(std::move(ask));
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

struct Found {
  SecretStore::Lookup lookup;
  bool lockedSeen = false;  // a matching item that only an unlock could read
};

// Reads the unlocked matching items only: a locked one is noted, never
// unlocked (that would ask the user).
void serviceSearch(std::function<void(Found)> done) {
  using Op = DesktopSecretStore::Service::Op<Found>;
  auto* op = DesktopSecretStore::Service::begin<Found>(std::move(done));
  GHashTable* attrs = secret_attributes_build(schema(), "service", DesktopSecretStore::kService, "account",
                                              DesktopSecretStore::kAccount, nullptr);
  secret_service_search(nullptr, schema(), attrs,
                        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), op->cancellable.get(),
                        [](GObject*, GAsyncResult* res, gpointer data) {
                          std::unique_ptr<Op> op(static_cast<Op*>(data));
                          GError* error = nullptr;
                          GList* items = secret_service_search_finish(nullptr, res, &error);
                          GErrorPtr failure(error);
                          Found f;
                          // An error starts as failed and a clean search as absent; the first
                          // readable item then turns it into ok.
                          f.lookup.status = failure ? SecretStore::Status::failed : SecretStore::Status::absent;
                          for (GList* i = items; i; i = i->next) {
                            auto* item = SECRET_ITEM(i->data);
                            if (secret_item_get_locked(item)) {
                              f.lockedSeen = true;
                              continue;
                            }
                            SecretValue* value = secret_item_get_secret(item);
                            // After the first readable item the others are only released, so with
                            // two unlocked matches the first in the list wins.
                            if (!value || f.lookup.status == SecretStore::Status::ok) {
                              if (value) secret_value_unref(value);
                              continue;
                            }
                            // Gives null for a value that is not plain text; such an item is
                            // passed over and the search goes on.
                            if (const gchar* text = secret_value_get_text(value))
                              f.lookup = {SecretStore::Status::ok, text};
                            secret_value_unref(value);
                          }
                          g_list_free_full(items, g_object_unref);
                          auto fn = std::move(op->done);
                          if (fn) fn(std::move(f));
                        },
                        op);
  g_hash_table_unref(attrs);
}

void serviceStore(const std::string& secret, std::function<void(bool)> done) {
  using Op = DesktopSecretStore::Service::Op<bool>;
  // libsecret updates an item that has the same attributes, so storing twice leaves one item.
  // Callers come here only after withBackend() answered service, because a locked or missing
  // default collection could bring up a prompt.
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

// Removes the unlocked matching items (locked ones stay: removing them
// would ask for an unlock).
void serviceClear(std::function<void(bool)> done) {
  using Op = DesktopSecretStore::Service::Op<bool>;
  auto* op = DesktopSecretStore::Service::begin<bool>(std::move(done));
  secret_password_clear(schema(), op->cancellable.get(), [](GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Op> op(static_cast<Op*>(data));
    GError* error = nullptr;
    // The returned boolean, whether anything was removed, is left aside: having nothing to remove
    // is a success, and only an error is a failure.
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
  // `done` is called without a check for emptiness, so store() and clear(), whose completion may
  // be empty, wrap theirs first. The job should capture copies of what it needs, as it runs apart
  // from the main queue.
  fileQueue().async([job = std::move(job), done = std::move(done)]() mutable {
    R r = job();
    MainQueue::main().post([done = std::move(done), r = std::move(r)] { done(r); });
  });
}

SecretStore::Lookup readLookup(const std::string& path) {
  bool failed = false;
  auto s = readSecretFile(path, failed);
  if (s) return {SecretStore::Status::ok, *s};
  return {failed ? SecretStore::Status::failed : SecretStore::Status::absent, {}};
}

}  // namespace

// Remembers whether the service was usable and calls onUnlocked when it becomes so. Not knowing
// counts as not usable: the answers locked, service, service make one call, and so does a first
// answer of service. The file backend says nothing about a collection and leaves the memory as it
// is.
void DesktopSecretStore::noteBackend(Backend b) {
  if (b == Backend::file) return;
  bool now = b == Backend::service;
  bool was = usable_.value_or(false);
  // Set before onUnlocked runs, so a handler that leads back here does not set off a second call.
  usable_ = now;
  if (now && !was && onUnlocked) onUnlocked();
}

// Stores the token, reads it back, and removes the file only when the same text returns, so a
// failure at any step leaves the file's copy in place. `then` runs in each case and tells nothing
// about success; it does not wait for the removal. Call it only when the default collection is
// usable.
void DesktopSecretStore::moveFileIntoService(std::string token, std::function<void()> then) {
  auto self = shared_from_this();
  serviceStore(token, [self, token, then = std::move(then)](bool stored) mutable {
    if (!stored) {
      then();
      return;
    }
    serviceSearch([self, token, then = std::move(then)](Found back) mutable {
      if (back.lookup.status == Status::ok && back.lookup.secret == token) {
        std::string path = self->filePath();
        onFileQueue<bool>([path] { return ::unlink(path.c_str()) == 0; }, [](bool) {});
      }
      then();
    });
  });
}

// Asks the service first and the file second. Without a service the file's own answer is final.
// The completion must not be empty, since it is called unchecked.
void DesktopSecretStore::lookup(std::function<void(Lookup)> done) {
  auto self = shared_from_this();
  withBackend([self, done = std::move(done)](Backend b) mutable {
    std::string path = self->filePath();
    if (b == Backend::file) {
      onFileQueue<Lookup>([path] { return readLookup(path); }, std::move(done));
      return;
    }
    self->noteBackend(b);
    // Searched even when the default collection is locked or missing, because the search covers
    // the other collections too and one of them may be unlocked.
    serviceSearch([self, b, path, done = std::move(done)](Found found) mutable {
      if (found.lookup.status == Status::ok) {
        done(found.lookup);
        return;
      }
      // Kept in the file while the service could not take it: used at once,
      // and moved in when the default collection is usable.
      bool unsure = found.lookup.status == Status::failed || found.lockedSeen || b == Backend::locked;
      // A read-only store uses the file's token but leaves it where it is.
      bool move = b == Backend::service && self->access_ == Access::readWrite;
      onFileQueue<Lookup>([path] { return readLookup(path); },
                          [self, move, unsure, done = std::move(done)](Lookup fromFile) mutable {
                            if (fromFile.status != Status::ok) {
                              // Absent is claimed only when the search succeeded, no locked item
                              // matched and the default collection was not locked. With a locked
                              // collection and no file the answer is failed, since the secret may
                              // be behind the lock.
                              done({unsure ? Status::failed : Status::absent, {}});
                              return;
                            }
                            if (!move) {
                              done(fromFile);
                              return;
                            }
                            std::string token = fromFile.secret;
                            // The caller gets the token whether or not the move worked, but only
                            // after the attempt, so the answer waits for the store and the
                            // read-back.
                            self->moveFileIntoService(token, [token, done = std::move(done)]() mutable {
                              done({Status::ok, token});
                            });
                          });
    });
  });
}

void DesktopSecretStore::store(const std::string& secret, std::function<void(bool)> done) {
  if (access_ == Access::readOnly) {
    // Posted, so the completion does not run inside the caller's own call.
    if (done) MainQueue::main().post([done = std::move(done)] { done(false); });
    return;
  }
  auto self = shared_from_this();
  withBackend([self, secret, done = std::move(done)](Backend b) mutable {
    self->noteBackend(b);
    std::string folder = self->folder_, path = self->filePath();
    // Captures copies and not the store, so the same closure serves here and later in the
    // service's completion.
    auto toFile = [folder, path, secret](std::function<void(bool)> done) {
      onFileQueue<bool>([folder, path, secret] { return writeSecretFile(folder, path, secret); },
                        [done = std::move(done)](bool ok) {
                          if (done) done(ok);
                        });
    };
    if (b != Backend::service) {
      // A locked or missing collection would ask the user: the file instead.
      toFile(std::move(done));
      return;
    }
    // The check came before this call and the collection may have been locked since; a refusal or
    // a timeout then sends the secret to the file.
    serviceStore(secret, [path, toFile, done = std::move(done)](bool ok) mutable {
      if (!ok) {
        toFile(std::move(done));
        return;
      }
      // An older token left in the file must not come back.
      onFileQueue<bool>([path] { return ::unlink(path.c_str()) == 0 || errno == ENOENT; },
                        [done = std::move(done)](bool) {
                          if (done) done(true);
                        });
    });
  });
}

// Clears both places, since the file may hold a token that never reached the service. A file that
// does not exist counts as cleared.
void DesktopSecretStore::clear(std::function<void(bool)> done) {
  if (access_ == Access::readOnly) {
    if (done) MainQueue::main().post([done = std::move(done)] { done(false); });
    return;
  }
  auto self = shared_from_this();
  withBackend([self, done = std::move(done)](Backend b) mutable {
    std::string path = self->filePath();
    auto clearFile = [path](std::function<void(bool)> done) {
      onFileQueue<bool>([path] { return ::unlink(path.c_str()) == 0 || errno == ENOENT; },
                        [done = std::move(done)](bool ok) {
                          if (done) done(ok);
                        });
    };
    if (b == Backend::file) {
      clearFile(std::move(done));
      return;
    }
    serviceClear([clearFile, done = std::move(done)](bool serviceOk) mutable {
      // The file is cleared even when the service failed, and the result is true only if both
      // succeeded.
      clearFile([serviceOk, done = std::move(done)](bool fileOk) {
        if (done) done(serviceOk && fileOk);
      });
    });
  });
}

// ---- Following the service ----

void DesktopSecretStore::watch() {
  watch_ = std::make_shared<Watch>();
  // Weak pointers, so that a bus connection still being made does not keep the store alive.
  auto* weak = new std::weak_ptr<Watch>(watch_);
  auto* owner = new std::weak_ptr<DesktopSecretStore>(weak_from_this());
  struct Ask {
    std::unique_ptr<std::weak_ptr<Watch>> watch;
    std::unique_ptr<std::weak_ptr<DesktopSecretStore>> owner;
  };
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, [](GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(res, nullptr));
    // The store owns the watch, so once the store is gone this is empty and nothing is subscribed.
    auto watch = ask->watch->lock();
    if (!bus || !watch) return;
    watch->bus = std::move(bus);
    GDBusConnection* c = watch->bus.get();
    using Owner = std::weak_ptr<DesktopSecretStore>;
    // Each subscription gets its own heap-allocated weak pointer as user data, which GDBus frees
    // through freeOwner after the subscription ends. A signal that arrives when the store is gone
    // does nothing.
    auto onSignal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer data) {
      if (auto self = static_cast<Owner*>(data)->lock()) self->collectionsChanged();
    };
    auto freeOwner = [](gpointer p) { delete static_cast<Owner*>(p); };
    for (const char* member : {"CollectionCreated", "CollectionChanged"})
      watch->subs.emplace_back(c, g_dbus_connection_signal_subscribe(
                                      c, nullptr, "org.freedesktop.Secret.Service", member, kSecretsPath, nullptr,
                                      G_DBUS_SIGNAL_FLAGS_NONE, onSignal, new Owner(*ask->owner), freeOwner));
    // No object path is given, because each collection has its own; the filter on the first
    // argument keeps the signals about the collection interface.
    watch->subs.emplace_back(c, g_dbus_connection_signal_subscribe(
                                    c, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
                                    "org.freedesktop.Secret.Collection", G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
                                    new Owner(*ask->owner), freeOwner));
    // Filtered on the service's name, so this fires when the service starts, stops or changes
    // hands, and not for other programs on the bus.
    watch->subs.emplace_back(c, g_dbus_connection_signal_subscribe(
                                    c, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                    "/org/freedesktop/DBus", kSecrets, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
                                    new Owner(*ask->owner), freeOwner));
  }, new Ask{std::unique_ptr<std::weak_ptr<Watch>>(weak), std::unique_ptr<std::weak_ptr<DesktopSecretStore>>(owner)});
}

void DesktopSecretStore::collectionsChanged() {
  // A read-only store has no watch and so nothing to follow.
  if (!watch_) return;
  // A burst of signals (the unlock, then each property) makes one check at a
  // time, and one more if any came during it.
  if (watch_->checking) {
    watch_->again = true;
    return;
  }
  watch_->checking = true;
  watch_->again = false;
  // Holds the store until the check ends; `finished` carries this reference through the
  // asynchronous steps.
  auto self = shared_from_this();
  // Each path below must end here: otherwise `checking` would stay set and later signals would
  // only be noted. Three signals during one check set `again` three times but lead to one further
  // check.
  auto finished = [self] {
    self->watch_->checking = false;
    if (self->watch_->again) self->collectionsChanged();
  };
  withBackend([self, finished](Backend b) {
    if (b != Backend::service) {
      self->noteBackend(b);
      finished();
      return;
    }
    std::string path = self->filePath();
    onFileQueue<Lookup>([path] { return readLookup(path); }, [self, finished](Lookup fromFile) {
      // Announced after the move was tried, so a lookup made from onUnlocked can already find the
      // token in the service.
      auto told = [self, finished] {
        self->noteBackend(Backend::service);
        finished();
      };
      if (fromFile.status == Status::ok) self->moveFileIntoService(fromFile.secret, told);
      else told();
    });
  });
}

}  // namespace brim

/*
 * Turns message and mail notifications into VeyNotif notices, taken either from a desktop
 * notification monitor or from a SQLite store. In store mode, jobs on a serial queue own the
 * connection and the record watermark, and post decoded batches back to the main thread through
 * weak references. File events and a repeating timer both lead to those jobs; the timer's job also
 * reopens a store that is missing or was dropped. In monitor mode each notification is classified
 * and delivered directly. Both modes share the same text rules, and start() must run before
 * anything is delivered.
 */
#include "notices/NotificationFeed.h"

#include "base/Text.h"
#include "base/UserDefaults.h"
#include "base/WorkQueue.h"

#include <plist/plist.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <vector>

namespace brim {
namespace {

WorkQueue& storeQueue() { return WorkQueue::named("vey.notifs"); }

// A missing key and a value that is not a string both give an empty string. The node still belongs
// to the dictionary, but the string from libplist is a copy that must be freed here.
std::string stringEntry(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
  char* value = nullptr;
  plist_get_string_val(node, &value);
  std::string out = value ? value : "";
  std::free(value);
  return out;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The highest record id, none when the store cannot be queried.
std::optional<std::int64_t> maxID(sqlite3* db) {
  // An empty table yields 0 through IFNULL, so none always means failure. connect() relies on that
  // to tell an empty store from an unreadable one.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, NotificationFeed::kMaxIDQuery, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  std::optional<std::int64_t> out;
  if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace

// The connection and the watermark. Touched only on "vey.notifs".
struct NotificationFeed::Store {
  std::string path;
  sqlite3* db = nullptr;
  // -1 means no connect has succeeded yet; an empty store sets it to 0, so its first record, with
  // id 1, counts as new.
  std::int64_t lastID = -1;

  ~Store() { close(); }
  void close() {
    if (db) sqlite3_close(db);
    db = nullptr;
  }

  bool connect() {
    close();
    sqlite3* handle = nullptr;
    // Read-only mode never creates the file, so a missing store fails here. SQLite may put off
    // reading the file until the first query, so the maxID() call below is the real test that this
    // is a usable store.
    int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    std::optional<std::int64_t> highest;
    if (rc == SQLITE_OK) highest = maxID(handle);
    if (!highest) {
      sqlite3_close(handle);  // the open may give a handle even when it fails
      return false;
    }
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    db = handle;
    // The watermark is taken from the store only at the first connect, or
    // when the store was replaced by one with fewer records; a reconnect
    // after a failed read keeps it, so the records written meanwhile come.
    if (lastID < 0 || *highest < lastID) lastID = *highest;
    return true;
  }

  // The new records; `dropped` when the connection had to be dropped.
  std::vector<Decoded> poll(bool& dropped) {
    std::vector<Decoded> out;
    dropped = false;
    // A poll may arrive while there is no connection. It reports nothing, and connecting is left
    // to the job of scheduleConnectOrPoll().
    if (!db) return out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, kNewRecordsQuery, -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      close();
      dropped = true;
      return out;
    }
    sqlite3_bind_int64(stmt, 1, lastID);
    // Any result but a row ends the loop, errors included. The rows read so far are still
    // returned, and the next poll resumes after the last of them.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // The mark moves before the filters below, so a record of another application or one that
      // cannot be decoded is passed over once and not read again at each poll.
      lastID = std::max<std::int64_t>(lastID, sqlite3_column_int64(stmt, 0));
      auto id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      if (!id) continue;
      auto app = apps().find(asciiLower(id));
      if (app == apps().end()) continue;
      const void* blob = sqlite3_column_blob(stmt, 2);
      if (!blob) continue;
      // The bytes belong to SQLite and last only until the next step, so decode() has to copy what
      // it keeps.
      std::string_view bytes(static_cast<const char*>(blob), std::size_t(sqlite3_column_bytes(stmt, 2)));
      if (auto d = decode(bytes, app->second)) out.push_back(std::move(*d));
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

NotificationFeed::NotificationFeed(FileWatcher& files, std::string folder)
    : files_(&files), folder_(std::move(folder)), store_(std::make_shared<Store>()) {
  store_->path = folder_ + "/db";
}

// The store made here keeps an empty path and is never opened, since start() returns before any
// store job is queued. The monitor, identifiers and apps are held as plain pointers and must
// outlive the feed.
NotificationFeed::NotificationFeed(NotificationMonitor& monitor, const AppIdentifiers& identifiers, DesktopApps* apps)
    : monitor_(&monitor), identifiers_(&identifiers), apps_(apps), store_(std::make_shared<Store>()) {}

NotificationFeed NotificationFeed::fromSettings(const UserDefaults& settings, FileWatcher& files,
                                                NotificationMonitor* monitor, const AppIdentifiers* identifiers,
                                                DesktopApps* apps) {
  auto folder = configuredFolder(settings);
  // A configured folder wins even when a monitor is given. Both returns build the feed in the
  // caller's place, which matters because the class cannot be copied and its members hold its
  // address.
  if (folder || !monitor || !identifiers) return NotificationFeed(files, folder.value_or(defaultFolder()));
  return NotificationFeed(*monitor, *identifiers, apps);
}

NotificationFeed::~NotificationFeed() {
  weak_.invalidate();
  // Let a store job in flight finish while the main queue it posts to is
  // still there; what it posted does nothing now.
  std::promise<void> done;
  // The queue is serial, so this job runs after those queued earlier. Destroying the feed on that
  // queue would wait forever.
  storeQueue().async([&done] { done.set_value(); });
  done.get_future().wait();
}

// Keys must be lower case, because lookups pass the identifier through asciiLower() first.
const std::map<std::string, VeyNotif::Source>& NotificationFeed::apps() {
  static const std::map<std::string, VeyNotif::Source> table = {
      {"com.apple.mobilesms", VeyNotif::Source::messages},
      {"com.apple.mail", VeyNotif::Source::mail},
  };
  return table;
}

std::string NotificationFeed::defaultFolder() {
  std::string base;
  // A relative XDG_DATA_HOME is ignored and HOME is tried instead.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"))
    base = std::string(home) + "/.local/share";
  else
    base = "/tmp";
  return base + "/brimlet/notifications";
}

std::optional<std::string> NotificationFeed::configuredFolder(const UserDefaults& settings) {
  if (auto s = settings.string(kFolderKey); s && !s->empty()) return *s;
  return std::nullopt;
}

std::optional<NotificationFeed::Decoded> NotificationFeed::decode(std::string_view data, VeyNotif::Source source) {
  // libplist takes a 32-bit length, so a larger size would be cut short by the cast below.
  if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(data.data(), std::uint32_t(data.size()), &root);
  if (!root) return std::nullopt;
  std::optional<Decoded> out;
  plist_t req = plist_get_node_type(root) == PLIST_DICT ? plist_dict_get_item(root, "req") : nullptr;
  if (req && plist_get_node_type(req) == PLIST_DICT)
    out = decode(stringEntry(req, "titl"), stringEntry(req, "subt"), stringEntry(req, "body"), source);
  // Frees the whole tree, `req` included, so the texts must have been copied out by now.
  plist_free(root);
  return out;
}

std::optional<NotificationFeed::Decoded> NotificationFeed::decode(std::string_view rawTitle,
                                                                  std::string_view rawSubtitle,
                                                                  std::string_view rawText, VeyNotif::Source source) {
  std::string title = trimUnicodeWhitespace(rawTitle);
  std::string subtitle = trimUnicodeWhitespace(rawSubtitle);
  std::string text = trimUnicodeWhitespace(rawText);
  // A subtitle alone does not make a notice.
  if (title.empty() && text.empty()) return std::nullopt;
  Decoded d{source, {}, {}};
  // For mail, "Anna", "Lunch", "At noon?" gives the title "Anna" and the body "Lunch"; the text
  // shows only when there is no subtitle. For messages, "Family", "Anna", "Hi" gives the body
  // "Anna : Hi", and a subtitle equal to the title is left out.
  if (source == VeyNotif::Source::mail) {
    d.title = title.empty() ? "Mail" : title;
    d.body = subtitle.empty() ? text : subtitle;
  } else {
    d.title = title.empty() ? "Messages" : title;
    d.body = (subtitle.empty() || subtitle == title) ? text : subtitle + " : " + text;
  }
  return d;
}

std::optional<VeyNotif::Source> NotificationFeed::sourceOf(const DesktopNotification& n,
                                                           const AppIdentifiers& identifiers) {
  // An entry name that leads to no kept application does not end the search; the application name
  // is still tried.
  for (const std::string& name : {n.desktopEntry, n.appName}) {
    if (name.empty()) continue;
    std::string id = asciiLower(identifiers.identifierFor(name));
    if (auto app = apps().find(id); app != apps().end()) return app->second;
  }
  return std::nullopt;
}

// Goes by the identifier table alone, so an application known only by its Categories gives none
// here, whereas seen() accepts it through senderOf().
std::optional<NotificationFeed::Decoded> NotificationFeed::decode(const DesktopNotification& n,
                                                                  const AppIdentifiers& identifiers) {
  auto source = sourceOf(n, identifiers);
  if (!source) return std::nullopt;
  // A desktop notification has no subtitle: its summary is the title.
  return decode(n.summary, {}, n.body, *source);
}

std::optional<DesktopApp> NotificationFeed::appOf(const DesktopNotification& n, DesktopApps& apps) {
  if (!n.desktopEntry.empty())
    if (auto app = apps.find(n.desktopEntry)) return app;
  if (!n.appName.empty()) return apps.named(n.appName);
  return std::nullopt;
}

std::optional<VeyNotif::Source> NotificationFeed::kindOf(const DesktopApp& app) {
  // The entry's own order decides: "Network", "Email", "Chat" gives mail.
  for (const std::string& c : app.categories) {
    if (c == "InstantMessaging" || c == "Chat") return VeyNotif::Source::messages;
    if (c == "Email") return VeyNotif::Source::mail;
  }
  return std::nullopt;
}

NotificationFeed::Sender NotificationFeed::senderOf(const DesktopNotification& n, const AppIdentifiers& identifiers,
                                                    DesktopApps* installed) {
  Sender s;
  s.source = sourceOf(n, identifiers);
  if (installed) s.app = appOf(n, *installed);
  // The application is looked up before this return, so a sender the table already knows still
  // carries its entry.
  if (s.source || !s.app) return s;
  // Known by the entry the application name led to ("Telegram Desktop").
  std::string id = identifiers.identifierFor(s.app->id);
  if (auto app = apps().find(asciiLower(id)); app != apps().end()) {
    s.source = app->second;
    return s;
  }
  // An application the table names otherwise (the sibling app, whose
  // notices come their own way) is never one by its Categories.
  for (const std::string& name : {n.desktopEntry, n.appName, s.app->id})
    if (!name.empty() && identifiers.table().contains(identifiers.identifierFor(name))) return s;
  s.source = kindOf(*s.app);
  return s;
}

std::optional<VeyNotif> NotificationFeed::parse(std::string_view data, VeyNotif::Source source) {
  auto d = decode(data, source);
  if (!d) return std::nullopt;
  return VeyNotif(d->source, d->title, d->body);
}

// ---- Main thread ----

void NotificationFeed::start() {
  BRIM_ASSERT_MAIN();
  if (started_) return;
  started_ = true;
  if (monitor_) {
    // Raw `this`: the subscription lives in monitorSub_ and ends with the feed.
    monitorSub_ = monitor_->observe([this](const DesktopNotification& n) { seen(n); });
    return;
  }
  scheduleConnectOrPoll();
  fallback_ = MainQueue::main().every(
      Seconds(kFallback),
      weakly(weak_, [](NotificationFeed& f) { f.scheduleConnectOrPoll(); }),
      Seconds(kFallbackTolerance));
}

void NotificationFeed::scheduleConnectOrPoll() {
  MainQueue& main = MainQueue::main();
  // The job shares ownership of the store and holds the feed only weakly. Whether to connect or
  // poll is decided on the queue, where `db` may be read. A successful connect does not poll;
  // records above the mark wait for the next file event or timer.
  storeQueue().async([store = store_, &main, feed = weak_.get()] {
    if (!store->db) {
      bool ok = store->connect();
      main.post(weakly(feed, [ok](NotificationFeed& f) { f.connectDone(ok); }));
    } else {
      bool dropped = false;
      auto batch = store->poll(dropped);
      if (batch.empty() && !dropped) return;
      main.post(weakly(feed, [batch = std::move(batch), dropped](NotificationFeed& f) mutable {
        f.pollDone(std::move(batch), dropped);
      }));
    }
  });
}

void NotificationFeed::schedulePoll() {
  MainQueue& main = MainQueue::main();
  storeQueue().async([store = store_, &main, feed = weak_.get()] {
    bool dropped = false;
    auto batch = store->poll(dropped);
    if (batch.empty() && !dropped) return;
    main.post(weakly(feed, [batch = std::move(batch), dropped](NotificationFeed& f) mutable {
      f.pollDone(std::move(batch), dropped);
    }));
  });
}

void NotificationFeed::seen(const DesktopNotification& n) {
  if (!onNotif) return;
  auto sender = senderOf(n, *identifiers_, apps_);
  if (!sender.source) return;
  // A desktop notification has no subtitle: its summary is the title.
  auto d = decode(n.summary, {}, n.body, *sender.source);
  if (!d) return;
  VeyNotif notice(d->source, std::move(d->title), std::move(d->body));
  notice.app = std::move(sender.app);
  onNotif(notice);
}

// Runs after each attempt, but assigns needsAccess only when the value changes.
void NotificationFeed::connectDone(bool ok) {
  if (*needsAccess == ok) needsAccess = !ok;
  if (ok) watch();
}

void NotificationFeed::pollDone(std::vector<Decoded> batch, bool dropped) {
  // The watch goes with the connection; the next successful connect starts a new one.
  if (dropped) watcher_.reset();
  for (auto& d : batch)
    if (onNotif) onNotif(VeyNotif(d.source, std::move(d.title), std::move(d.body)));
}

void NotificationFeed::watch() {
  watcher_.reset();
  std::string wal = folder_ + "/db-wal";
  // SQLite has a log file only in write-ahead mode and normally deletes it when the last
  // connection closes, hence the fallback to the database itself.
  std::string path = fileExists(wal) ? wal : folder_ + "/db";
  watcher_ = files_->watch(path, weakly(weak_, [](NotificationFeed& f, unsigned events) {
    if (events & (FileWatcher::remove | FileWatcher::rename)) {
      // The log was removed or replaced: watch whatever is there now.
      f.rewatch_ = MainQueue::main().after(Seconds(kRewatch), weakly(f.weak_, [](NotificationFeed& g) {
        g.watch();
        // Writes made between the loss of the old file and the new watch raised no event, so they
        // are read now.
        g.schedulePoll();
      }));
    } else {
      f.queuePoll();
    }
  }));
}

void NotificationFeed::queuePoll() {
  // The first event sets the timer and later ones do not push it back: writes at 0, 0.05 and 0.14
  // s share one poll at 0.15 s. A steady stream of writes therefore cannot hold off reading.
  if (pollQueued_) return;
  pollQueued_ = true;
  debounce_ = MainQueue::main().after(Seconds(kDebounce), weakly(weak_, [](NotificationFeed& f) {
    f.pollQueued_ = false;
    f.schedulePoll();
  }));
}

}  // namespace brim

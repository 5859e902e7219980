/*
 * Filters the monitor's notifications down to those with an identifier to keep, and writes them as
 * rows of a SQLite store. The constructor opens the store and subscribes only once that worked;
 * after that, record() picks the identifier and builds the data on the caller's thread, then hands
 * copies to the write queue. There Writer adds the row and prunes in one transaction. The queued
 * jobs share ownership of Writer, so the connection closes with its last holder.
 */
#include "notices/NotificationRecorder.h"

#include "base/MainQueue.h"
#include "base/Text.h"
#include "base/WorkQueue.h"
#include "notices/NotificationFeed.h"

#include <plist/plist.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <future>

namespace brim {
namespace {

WorkQueue& writeQueue() { return WorkQueue::named("vey.notifs.recorder"); }

const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS app (app_id INTEGER PRIMARY KEY, identifier VARCHAR UNIQUE);"
    "CREATE TABLE IF NOT EXISTS record (rec_id INTEGER PRIMARY KEY AUTOINCREMENT, app_id INTEGER, data BLOB,"
    " delivered_date REAL);";

// mkdir -p with private folders.
bool makeFolders(const std::string& path) {
  // Starting at 1 skips the empty part before a leading slash: "/a/b" creates "/a" at i = 2, then
  // "/a/b" at i = 4, the end of the path.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    // A folder that exists already counts as made and keeps the mode it has.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

struct NotificationRecorder::Writer {
  sqlite3* db = nullptr;
  ~Writer() {
    if (db) sqlite3_close(db);
  }
  // Runs on the write queue. `at`: seconds since 2001, the store's clock.
  void append(const std::string& identifier, const std::string& data, double at) {
    sqlite3_stmt* s = nullptr;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // An identifier already in the table trips its UNIQUE constraint and is ignored, so it keeps
    // the app_id that older records refer to.
    if (sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO app (identifier) VALUES (?)", -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(s);
    }
    sqlite3_finalize(s);
    s = nullptr;
    // The app_id is looked up by identifier, because an ignored insert yields no new row id to
    // use.
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO record (app_id, data, delivered_date) "
                           "SELECT app_id, ?, ? FROM app WHERE identifier = ?",
                           -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_blob(s, 1, data.data(), int(data.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(s, 2, at);
      sqlite3_bind_text(s, 3, identifier.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(s);
    }
    sqlite3_finalize(s);
    // Pruning comes before the COMMIT, so a reader sees the new record and the removals together.
    prune(at);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }

  // The newest kKeptRecords records stay, none delivered more than kKeptAge ago.
  void prune(double now) {
    sqlite3_stmt* s = nullptr;
    // Either condition removes a record. With now = 1,000,000 the cut-off is 1,000,000 - 604,800 =
    // 395,200. rec_id grows with each insert, so the highest ids are the latest written. Rows of
    // `app` stay.
    if (sqlite3_prepare_v2(db,
                           "DELETE FROM record WHERE delivered_date < ? OR rec_id NOT IN "
                           "(SELECT rec_id FROM record ORDER BY rec_id DESC LIMIT ?)",
                           -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_double(s, 1, now - kKeptAge.count());
      sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(kKeptRecords));
      sqlite3_step(s);
    }
    sqlite3_finalize(s);
  }
};

NotificationRecorder::NotificationRecorder(NotificationMonitor& monitor, const AppIdentifiers& identifiers,
                                           std::string folder, DesktopApps* apps)
    : identifiers_(identifiers), apps_(apps), writer_(std::make_shared<Writer>()) {
  if (!makeFolders(folder)) return;
  std::string path = folder + "/db";
  sqlite3* db = nullptr;
  // SQLite can hand back a connection even when opening fails, so the failure path closes it too.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  ::chmod(path.c_str(), 0600);
  // A write that meets another connection's lock retries for up to a second before it gives up.
  sqlite3_busy_timeout(db, 1000);
  // Set only after every step succeeded, and before the subscription: a null db is what ready()
  // and record() take as "no store".
  writer_->db = db;
  // Raw `this`: the subscription lives in sub_ and ends with the recorder.
  sub_ = monitor.observe([this](const DesktopNotification& n) { record(n); });
}

NotificationRecorder::~NotificationRecorder() {
  // Cancelled first, so that no new write is queued behind the marker below.
  sub_.cancel();
  // Writes in flight finish before the store closes with the last holder.
  std::promise<void> done;
  // The queue is serial, so this marker runs after every write queued before it. Destroying the
  // recorder on that queue would wait forever.
  writeQueue().async([&done] { done.set_value(); });
  done.get_future().wait();
}

bool NotificationRecorder::ready() const { return writer_->db != nullptr; }

std::optional<std::string> NotificationRecorder::keptIdentifier(const DesktopNotification& n) const {
  // The desktop entry is tried before the application name. Lower case serves the comparison only;
  // the identifier is returned as the table spells it.
  for (const std::string& name : {n.desktopEntry, n.appName}) {
    if (name.empty()) continue;
    std::string id = identifiers_.identifierFor(name);
    if (NotificationFeed::apps().contains(asciiLower(id))) return id;
  }
  // Neither name led to an application the feed knows, so the feed's own sender rule decides. A
  // source without a bundle identifier also gives none.
  auto sender = NotificationFeed::senderOf(n, identifiers_, apps_);
  if (!sender.source) return std::nullopt;
  return VeyNotif::bundleID(*sender.source);
}

std::string NotificationRecorder::recordData(const DesktopNotification& n) {
  plist_t req = plist_new_dict();
  plist_dict_set_item(req, "titl", plist_new_string(n.summary.c_str()));
  plist_dict_set_item(req, "body", plist_new_string(n.body.c_str()));
  plist_t root = plist_new_dict();
  // The parent dictionary takes ownership of its items, so freeing root below frees the whole
  // tree.
  plist_dict_set_item(root, "req", req);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  std::string out(bytes ? bytes : "", bytes ? length : 0);
  std::free(bytes);
  plist_free(root);
  return out;
}

void NotificationRecorder::record(const DesktopNotification& n) {
  auto id = keptIdentifier(n);
  if (!id || !writer_->db) return;
  double at = secondsSinceReferenceDate(MainQueue::main().wallNow());
  // The job captures values and the shared writer, not `this`; `at` is read beforehand, so a delay
  // in the queue does not shift the delivery date.
  writeQueue().async([writer = writer_, id = *id, data = recordData(n), at] { writer->append(id, data, at); });
}

}  // namespace brim

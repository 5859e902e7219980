#pragma once
// New Messages and Mail notifications, from one of two places:
//
// - The desktop's own notifications as the session bus carries them: each
//   one a messaging or mail application sends becomes a notice at once, by
//   the same rules as a store record (summary as the title, body as the
//   text). This is the feed of a running island. The notice carries the
//   sending application as its desktop entry names it (see senderOf): an
//   application is a messaging or mail one by the identifier table, else by
//   the Categories of its entry.
// - A notification store, a SQLite database ("db", with its write-ahead log
//   "db-wal") in a configured folder ("vey.notifs.folder"). The feed opens it
//   read-only, remembers the highest record id it has seen, watches the log
//   (else the database) for writes and reads the records written since,
//   0.15 s after a burst of writes and at least every 20 s. While the store
//   cannot be read, `needsAccess` is true.
//
// Threads: the store is touched only on the serial queue "vey.notifs".
// Everything else (the watch, the timers, `needsAccess`, `onNotif`) is main
// thread only.
#include "notices/VeyNotif.h"
#include "base/MainQueue.h"
#include "base/Published.h"
#include "platform/AppIdentifiers.h"
#include "platform/DesktopApps.h"
#include "base/WeakPtr.h"
#include "platform/FileWatcher.h"
#include "platform/NotificationMonitor.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brim {

class UserDefaults;

class NotificationFeed : public ObservableObject {
 public:
  static constexpr double kFallback = 20.0;
  static constexpr double kFallbackTolerance = 5.0;
  static constexpr double kDebounce = 0.15;
  static constexpr double kRewatch = 0.3;
  static constexpr int kBusyTimeoutMs = 250;
  static constexpr const char* kFolderKey = "vey.notifs.folder";
  static constexpr const char* kMaxIDQuery = "SELECT IFNULL(MAX(rec_id), 0) FROM record";
  static constexpr const char* kNewRecordsQuery =
      "SELECT r.rec_id, a.identifier, r.data FROM record r JOIN app a ON a.app_id = r.app_id\n"
      "WHERE r.rec_id > ? ORDER BY r.rec_id";

  // Reads the store in `folder`.
  NotificationFeed(FileWatcher& files, std::string folder);
  // Takes the desktop's notifications straight from `monitor`; `identifiers`
  // tells which kind of application each comes from, `apps` (when given)
  // which application it is.
  NotificationFeed(NotificationMonitor& monitor, const AppIdentifiers& identifiers, DesktopApps* apps = nullptr);
  // The store of a configured folder; else, with a monitor, straight from
  // the session bus; else the store of the default folder.
  static NotificationFeed fromSettings(const UserDefaults& settings, FileWatcher& files, NotificationMonitor* monitor,
                                       const AppIdentifiers* identifiers, DesktopApps* apps = nullptr);
  ~NotificationFeed();
  NotificationFeed(const NotificationFeed&) = delete;
  NotificationFeed& operator=(const NotificationFeed&) = delete;

  std::function<void(const VeyNotif&)> onNotif;
  Published<bool> needsAccess{this, false};

  // Follows the monitor; or connects to the store on the queue and starts
  // the 20 s fallback. Called once.
  void start();
  bool started() const { return started_; }
  // The store's folder; empty when the feed takes notifications straight
  // from the session bus.
  const std::string& folder() const { return folder_; }

  // The kept applications, by lower-case identifier.
  static const std::map<std::string, VeyNotif::Source>& apps();
  static const char* settingsURL() { return "settings://privacy"; }

  // A record's property list as a notice; none when it makes none.
  static std::optional<VeyNotif> parse(std::string_view data, VeyNotif::Source source);

  // The store's folder when the setting names one; none when it is not set.
  static std::optional<std::string> configuredFolder(const UserDefaults& settings);
  // The application's data folder.
  static std::string defaultFolder();

  struct Decoded {
    VeyNotif::Source source;
    std::string title, body;
  };
  // What parse() decides, without building the notice (usable off the main thread).
  static std::optional<Decoded> decode(std::string_view data, VeyNotif::Source source);
  // The same rules for a notification's texts as they come.
  static std::optional<Decoded> decode(std::string_view title, std::string_view subtitle, std::string_view text,
                                       VeyNotif::Source source);
  // The kept application a desktop notification comes from by the
  // identifier table (its desktop entry, else its application name); none
  // for any other.
  static std::optional<VeyNotif::Source> sourceOf(const DesktopNotification& n, const AppIdentifiers& identifiers);
  static std::optional<Decoded> decode(const DesktopNotification& n, const AppIdentifiers& identifiers);
  // The installed application a desktop notification comes from, as the
  // desktop's own notification list finds it: the entry its "desktop-entry"
  // hint names, else the one its application name stands for (an entry's
  // id, Name or StartupWMClass).
  static std::optional<DesktopApp> appOf(const DesktopNotification& n, DesktopApps& apps);
  // The kind of application an entry says it is by its Categories: messages
  // for "InstantMessaging" or "Chat", mail for "Email", whichever comes
  // first; none for any other.
  static std::optional<VeyNotif::Source> kindOf(const DesktopApp& app);
  // Who sent a desktop notification: its application (when `installed` is
  // given and it has an entry) and, when it is kept, its kind: by the
  // identifier table (the hint, the application name, the entry's id), else
  // by the entry's Categories.
  struct Sender {
    std::optional<VeyNotif::Source> source;
    std::optional<DesktopApp> app;
  };
  static Sender senderOf(const DesktopNotification& n, const AppIdentifiers& identifiers, DesktopApps* installed);

 private:
  struct Store;
  void connectDone(bool ok);
  void pollDone(std::vector<Decoded> batch, bool dropped);
  void watch();
  void queuePoll();
  void schedulePoll();
  void scheduleConnectOrPoll();
  void seen(const DesktopNotification& n);

  FileWatcher* files_ = nullptr;
  NotificationMonitor* monitor_ = nullptr;
  const AppIdentifiers* identifiers_ = nullptr;
  DesktopApps* apps_ = nullptr;
  Subscription monitorSub_;
  std::string folder_;
  bool started_ = false;
  std::shared_ptr<Store> store_;
  std::unique_ptr<FileWatch> watcher_;
  Timer fallback_;
  Timer debounce_;
  Timer rewatch_;
  bool pollQueued_ = false;
  WeakPtrFactory<NotificationFeed> weak_{this};  // last member
};

}  // namespace brim

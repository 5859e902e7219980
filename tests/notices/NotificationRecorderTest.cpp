/*
 * Drives a recorder with desktop notifications, from a fake monitor or the real session bus, and
 * checks which ones it keeps and what lands in its SQLite store. Some tests read the store back
 * through a NotificationFeed on the same folder, the whole path from bus to notice; others
 * question the recorder or the database file directly. Ages and timers follow the virtual clock of
 * the fixture's queue, while the writes happen on a work queue in real time. A test therefore has
 * to pump, drain or flush before it looks at a result.
 */
#include "notices/NotificationRecorder.h"

#include "base/ManualQueue.h"
#include "base/WorkQueue.h"
#include "notices/NotificationFeed.h"
#include "platform/LinuxFileWatcher.h"
#include "platform/LinuxNotificationMonitor.h"
#include "support/Peers.h"
#include "support/StoreQueue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>

namespace brim {
namespace {

// Real time each small step of virtual time may wait for the bus, the store
// and the file watch: on a loaded machine their answers take a while, and
// a step must not move the clock past what has not arrived yet.
constexpr Seconds kRecorderStepWait{1};

struct RecorderTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  LinuxFileWatcher files;
  AppIdentifiers identifiers;
  std::string dir;
  std::vector<VeyNotif> notices;

  void SetUp() override {
    char tmpl[] = "/tmp/brimlet-rec-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // Two levels below the temporary folder, neither of them created here, so the recorder has to
    // make the whole path itself. TearDown climbs the same two levels to remove everything; change
    // both together.
    dir = std::string(tmpl) + "/data/notifications";
  }
  void TearDown() override { std::filesystem::remove_all(std::filesystem::path(dir).parent_path().parent_path()); }

  // Up to 40 steps of 0.05 s, so 2 s of virtual time, enough for the feed's 0.15 s debounce. The
  // predicate is tried before each advance, so one that already holds moves no clock, and once
  // more after the last advance.
  bool pump(const std::function<bool()>& pred) {
    for (int i = 0; i < 40; ++i) {
      if (queue.runUntil(pred, kRecorderStepWait)) return true;
      queue.advance(Seconds(0.05));
    }
    return pred();
  }
};

// Without a list of installed applications, the identifier table alone decides. The expected ids
// are the ones the feed reads back as messages and mail; nullopt means the notification is not
// recorded.
TEST_F(RecorderTest, KeptApplications) {
  FakeNotificationMonitor monitor;
  NotificationRecorder recorder(monitor, identifiers, dir);
  struct Case {
    const char* name;
    DesktopNotification n;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"messaging by desktop entry", {"Signal", "signal-desktop", "s", "b"}, "com.apple.MobileSMS"},
      {"mail by application name", {"Thunderbird", "", "s", "b"}, "com.apple.mail"},
      {"desktop entry with its suffix", {"x", "org.gnome.Evolution.desktop", "s", "b"}, "com.apple.mail"},
      {"other application", {"Firefox", "firefox", "s", "b"}, std::nullopt},
      {"the sibling is not recorded", {"Parlorin", "fr.dravo.Parlorin", "s", "b"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorder.keptIdentifier(c.n), c.id);
  }
}

// With the installed applications at hand, those whose entry says they are
// messaging or mail ones are recorded under their kind's identifier.
TEST_F(RecorderTest, KeptByTheirDesktopEntry) {
  FakeNotificationMonitor monitor;
  FakeDesktopApps apps;
  apps.names = {{"telegram-desktop", "Telegram"}, {"org.example.Courriel", "Courriel"}, {"firefox", "Firefox"}};
  apps.categories = {{"telegram-desktop", {"Network", "InstantMessaging"}},
                     {"org.example.Courriel", {"Network", "Email"}},
                     {"firefox", {"Network", "WebBrowser"}}};
  apps.aliases = {{"Telegram", "telegram-desktop"}};
  NotificationRecorder recorder(monitor, identifiers, dir, &apps);
  struct Case {
    const char* name;
    DesktopNotification n;
    std::optional<std::string> id;
  };
  // The first row has no hint: "Telegram" goes through the alias to telegram-desktop, whose
  // InstantMessaging category gives the messages identifier. Thunderbird has no entry in the fake
  // list, so its row holds only if the table still counts when a list is given.
  const std::vector<Case> cases = {
      {"instant messaging by its name", {"Telegram", "", "s", "b"}, "com.apple.MobileSMS"},
      {"email by its hint", {"x", "org.example.Courriel", "s", "b"}, "com.apple.mail"},
      {"the table first", {"Thunderbird", "", "s", "b"}, "com.apple.mail"},
      {"a browser", {"Firefox", "firefox", "s", "b"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorder.keptIdentifier(c.n), c.id);
  }
}

TEST_F(RecorderTest, StoreIsReadyBeforeTheFeedStarts) {
  FakeNotificationMonitor monitor;
  NotificationRecorder recorder(monitor, identifiers, dir);
  ASSERT_TRUE(recorder.ready());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  NotificationFeed feed(files, dir);
  feed.onNotif = [this](const VeyNotif& n) { notices.push_back(n); };
  int accessChanges = 0;
  auto sub = feed.needsAccess.observe([&](const bool&) { ++accessChanges; });
  feed.start();
  // The first connection must be over before anything is sent: the feed does not deliver records
  // it already finds there.
  test::drainStoreQueue(queue);
  EXPECT_EQ(accessChanges, 0);

  monitor.send({"Firefox", "firefox", "Téléchargement", "fini"});
  monitor.send({"Signal", "signal-desktop", "Léa", "On mange ?"});
  monitor.send({"Thunderbird", "", "Banque", "Relevé"});
  ASSERT_TRUE(pump([&] { return notices.size() >= 2; }));
  // The predicate never holds, so this spends 0.2 s of real time giving an unwanted third notice
  // the chance to show up.
  queue.runUntil([] { return false; }, Seconds(0.2));
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].source, VeyNotif::Source::messages);
  EXPECT_EQ(notices[0].title, "Léa");
  EXPECT_EQ(notices[0].body, "On mange ?");
  EXPECT_EQ(notices[1].source, VeyNotif::Source::mail);
  EXPECT_EQ(notices[1].title, "Banque");
  EXPECT_EQ(notices[1].body, "Relevé");
}

// What the store holds: record count, lowest and highest rec_id.
struct StoreCount {
  // Stays -1 when the store can't be opened or queried, which keeps a failure apart from an empty
  // table, whose count is 0.
  long long count = -1, low = -1, high = -1;
};
StoreCount storeCount(const std::string& db) {
  StoreCount out;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT COUNT(*), MIN(rec_id), MAX(rec_id) FROM record", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      out = {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)};
    sqlite3_finalize(s);
  }
  // Outside the test on opening, since SQLite usually hands back a handle even when opening fails,
  // and closing a null one does nothing. The statement is finalized first because an open one
  // would make the close fail.
  sqlite3_close(h);
  return out;
}

// Waits for the writes already queued by the recorder, by queuing a task behind them. This relies
// on the name being that of the recorder's own queue and on its tasks running in order.
void flushWrites() {
  std::promise<void> done;
  WorkQueue::named("vey.notifs.recorder").async([&done] { done.set_value(); });
  done.get_future().wait();
}

TEST_F(RecorderTest, TheStoreKeepsTheNewestThousandOfTheLastWeek) {
  FakeNotificationMonitor monitor;
  NotificationRecorder recorder(monitor, identifiers, dir);
  ASSERT_TRUE(recorder.ready());
  const std::string db = dir + "/db";
  for (int i = 1; i <= 1005; ++i) monitor.send({"Signal", "signal-desktop", "n" + std::to_string(i), "b"});
  monitor.send({"Firefox", "firefox", "pas gardé", "b"});
  flushWrites();
  auto c = storeCount(db);
  // 1005 kept notifications less the oldest five leave ids 6 to 1005. Had the Firefox one been
  // stored, the highest would be 1006.
  EXPECT_EQ(c.count, 1000);
  EXPECT_EQ(c.low, 6);
  EXPECT_EQ(c.high, 1005);

  // Six days on: still there. Eight days on: only what came since.
  queue.advance(Seconds(6 * 24 * 3600));
  monitor.send({"Thunderbird", "", "six jours", "b"});
  flushWrites();
  EXPECT_EQ(storeCount(db).count, 1000);
  EXPECT_EQ(storeCount(db).high, 1006);
  queue.advance(Seconds(2 * 24 * 3600));
  monitor.send({"Thunderbird", "", "huit jours", "b"});
  flushWrites();
  c = storeCount(db);
  // The first 1005 are now eight days old and gone. Record 1006 is two days old and stays, next to
  // the new 1007.
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(c.low, 1006);
  EXPECT_EQ(c.high, 1007);
}

// The round trip without a store: what recordData writes, the feed's decode must understand, and
// the blanks around the title are gone by the end.
TEST_F(RecorderTest, RecordedDataReadsBack) {
  auto data = NotificationRecorder::recordData({"a", "", "  Titre ", "Corps"});
  auto n = NotificationFeed::decode(data, VeyNotif::Source::messages);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->title, "Titre");
  EXPECT_EQ(n->body, "Corps");
}

TEST_F(RecorderTest, NotificationOnTheSessionBusReachesTheFeed) {
  BRIM_NEEDS_BUS();
  LinuxNotificationMonitor monitor;
  ASSERT_TRUE(monitor.monitoring());
  NotificationRecorder recorder(monitor, identifiers, dir);
  NotificationFeed feed(files, dir);
  feed.onNotif = [this](const VeyNotif& n) { notices.push_back(n); };
  feed.start();
  test::drainStoreQueue(queue);
  // An application sends a notification; no server needs to answer for the
  // monitor to see it.
  int rc = std::system(
      "gdbus call --session --timeout 1 --dest org.freedesktop.Notifications "
      "--object-path /org/freedesktop/Notifications --method org.freedesktop.Notifications.Notify "
      "\"Signal\" \"uint32 0\" \"''\" \"Noé\" \"Tu viens ?\" \"@as []\" "
      "\"@a{sv} {'desktop-entry': <'signal-desktop'>}\" \"int32 5000\" "
      ">/dev/null 2>&1");
  (void)rc;
  // The command's exit code says nothing useful, so arrival in the feed is the only proof that the
  // notification was sent, seen and recorded.
  ASSERT_TRUE(pump([&] { return !notices.empty(); }));
  EXPECT_EQ(notices[0].source, VeyNotif::Source::messages);
  EXPECT_EQ(notices[0].title, "Noé");
  EXPECT_EQ(notices[0].body, "Tu viens ?");
}

}  // namespace
}  // namespace brim

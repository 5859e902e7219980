#include "notices/NotificationRecorder.h"

#include "base/ManualQueue.h"
#include "notices/NotificationFeed.h"
#include "platform/LinuxFileWatcher.h"
#include "platform/LinuxNotificationMonitor.h"
#include "support/Peers.h"
#include "support/StoreQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace brim {
namespace {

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
    dir = std::string(tmpl) + "/data/notifications";
  }
  void TearDown() override { std::filesystem::remove_all(std::filesystem::path(dir).parent_path().parent_path()); }

  bool pump(const std::function<bool()>& pred) {
    for (int i = 0; i < 40; ++i) {
      if (queue.runUntil(pred, Seconds(0.3))) return true;
      queue.advance(Seconds(0.05));
    }
    return pred();
  }
};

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
  test::drainStoreQueue(queue);
  EXPECT_EQ(accessChanges, 0);

  monitor.send({"Firefox", "firefox", "Téléchargement", "fini"});
  monitor.send({"Signal", "signal-desktop", "Léa", "On mange ?"});
  monitor.send({"Thunderbird", "", "Banque", "Relevé"});
  ASSERT_TRUE(pump([&] { return notices.size() >= 2; }));
  queue.runUntil([] { return false; }, Seconds(0.2));
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].source, VeyNotif::Source::messages);
  EXPECT_EQ(notices[0].title, "Léa");
  EXPECT_EQ(notices[0].body, "On mange ?");
  EXPECT_EQ(notices[1].source, VeyNotif::Source::mail);
  EXPECT_EQ(notices[1].title, "Banque");
  EXPECT_EQ(notices[1].body, "Relevé");
}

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
  ASSERT_TRUE(pump([&] { return !notices.empty(); }));
  EXPECT_EQ(notices[0].source, VeyNotif::Source::messages);
  EXPECT_EQ(notices[0].title, "Noé");
  EXPECT_EQ(notices[0].body, "Tu viens ?");
}

}  // namespace
}  // namespace brim

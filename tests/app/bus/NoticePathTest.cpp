// A desktop notification sent on the session bus reaches the model straight
// through the feed; sibling signals reach it through the suite link.
#include "BusSteps.h"
#include "app/AppRoot.h"
#include "platform/CodeSigning.h"
#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "platform/Accessibility.h"
#include "platform/AppIdentifiers.h"
#include "platform/AudioOutput.h"
#include "platform/Backlight.h"
#include "platform/LinuxFileWatcher.h"
#include "platform/LinuxNotificationMonitor.h"
#include "platform/LinuxSuiteBus.h"
#include "platform/MediaKeys.h"
#include "platform/Permissions.h"
#include "platform/Volumes.h"
#include "platform/WebView.h"
#include "platform/Workspace.h"
#include "support/BusPeer.h"
#include "support/Peers.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace brim {
namespace {

struct NoticePath : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  std::string dir;
  FakePermissions permissions;
  FakeWorkspace workspace;
  FakeVolumes volumes;
  LinuxFileWatcher files;
  FakeAudioOutput audio;
  FakeBacklight backlight;
  FakeMediaKeys mediaKeys;
  FakeAccessibility accessibility;
  FakeWebViewFactory webViews;
  AppIdentifiers identifiers;
  FakeCodeSigning signing;
  std::optional<UserDefaults> defaults;  // the test's own, in its folder
  // What startMonitor() and startServer() make, the root last.
  test::Scratch scratch;
  std::optional<test::BusPeer> server;
  std::optional<LinuxNotificationMonitor> monitor;
  std::optional<LinuxSuiteBus> suiteBus;
  std::shared_ptr<AppRoot> root;

  void SetUp() override {
    BRIM_NEEDS_BUS();
    char tmpl[] = "/tmp/brimlet-path-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    defaults.emplace(dir + "/config");
  }
  void TearDown() override {
    if (dir.empty()) return;
    root.reset();
    defaults.reset();
    std::filesystem::remove_all(dir);
  }
  bool pump(const std::function<bool()>& pred) { return test::pumpBus(queue, pred); }
  std::shared_ptr<AppRoot> model(NotificationMonitor& monitor, SuiteBus& suiteBus) {
    return AppRoot::create(
        AppPlatform{permissions, workspace, suiteBus, volumes, files, audio, backlight, mediaKeys, accessibility,
                    webViews, *defaults, HttpClient::shared(),
                    SystemPlatform{std::make_shared<FakePowerSupply>(), std::make_shared<FakeMediaPlayers>(),
                                   std::make_shared<FakeBluetoothBatteries>(), std::make_shared<FakeCalendarStore>()},
                    SystemSettings{}, signing, AutoUpdater::Settings{}, identifiers, nullptr, std::nullopt, &monitor});
  }
  // The monitor on the session bus and the root over it.
  void startMonitor() {
    monitor.emplace();
    ASSERT_TRUE(monitor->monitoring());
    suiteBus.emplace();
    root = model(*monitor, *suiteBus);
  }
  // GNOME's notification server as a peer, recording in scratch's
  // server-calls what it is handed, then the monitor beside it.
  void startServer() {
    server.emplace(queue, scratch, "gtknotifyd", std::vector<std::string>{scratch / "server-calls"});
    ASSERT_TRUE(server->ready());
    startMonitor();
  }
  // An application that sends one GNotification and stays on the bus.
  std::unique_ptr<test::BusPeer> gnotify(const test::Scratch& dir, const std::string& appId, const std::string& id,
                                         const std::string& title, const std::string& body, bool portal) {
    if (portal) ::setenv("GTK_USE_PORTAL", "1", 1);
    auto app = std::make_unique<test::BusPeer>(queue, dir, "gnotify", std::vector<std::string>{appId, id, title, body});
    ::unsetenv("GTK_USE_PORTAL");
    return app;
  }
};

TEST_F(NoticePath, MessagingNotificationBecomesABanner) {
  ASSERT_NO_FATAL_FAILURE(startMonitor());
  EXPECT_TRUE(root->feed.folder().empty());  // no store in between
  EXPECT_FALSE(*root->feed.needsAccess);

  int rc = std::system(
      "gdbus call --session --timeout 1 --dest org.freedesktop.Notifications "
      "--object-path /org/freedesktop/Notifications --method org.freedesktop.Notifications.Notify "
      "\"Signal\" \"uint32 0\" \"''\" \"Léa\" \"On mange ?\" \"@as []\" "
      "\"@a{sv} {'desktop-entry': <'signal-desktop'>}\" \"int32 5000\" >/dev/null 2>&1");
  (void)rc;  // no server answers; the monitor sees the call all the same
  ASSERT_TRUE(pump([&] { return !root->notices.notifications->empty(); }));
  const VeyNotif& n = root->notices.notifications->front();
  EXPECT_EQ(n.source, VeyNotif::Source::messages);
  EXPECT_EQ(n.title, "Léa");
  EXPECT_EQ(n.body, "On mange ?");
  EXPECT_TRUE(*root->island.showNotifBanner);

  // A sibling's signals on the same bus.
  root->suite.start(1);
  ASSERT_EQ(std::system("gdbus emit --session --object-path /com/kavenor/suite --signal "
                        "com.kavenor.suite.Distributed.Post \"'fr.dravo.Parlorin.nonLus'\" "
                        "\"{'nombre': <int64 2>}\" >/dev/null 2>&1"),
            0);
  ASSERT_TRUE(queue.runUntil([&] { return *root->island.parlorinUnread == 2; }));
  ASSERT_EQ(std::system("gdbus emit --session --object-path /com/kavenor/suite --signal "
                        "com.kavenor.suite.Distributed.Post \"'com.kavenor.suite.wallpaper'\" "
                        "\"{'brightness': <true>}\" >/dev/null 2>&1"),
            0);
  ASSERT_TRUE(queue.runUntil([&] { return root->sysObs.deferBrightness(); }));
  EXPECT_FALSE(root->sysObs.deferVolume());
  root.reset();
}

// GLib's GNotification on GNOME: org.gtk.Notifications, from a real
// application process whose application id names it.
TEST_F(NoticePath, AGNotificationFromAMailApplicationBecomesABanner) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  const std::string calls = scratch / "server-calls";
  auto app = gnotify(scratch, "org.gnome.Geary", "new-mail", "Léa Martin", "Compte rendu de jeudi", false);
  ASSERT_TRUE(app->ready());
  ASSERT_TRUE(pump([&] { return !root->notices.notifications->empty(); }));
  const VeyNotif& n = root->notices.notifications->front();
  EXPECT_EQ(n.source, VeyNotif::Source::mail);
  EXPECT_EQ(n.title, "Léa Martin");
  EXPECT_EQ(n.body, "Compte rendu de jeudi");
  EXPECT_TRUE(*root->island.showNotifBanner);
  // It reached the desktop's server as well: the monitor only listens.
  EXPECT_TRUE(pump([&] { return test::readFile(calls) == "AddNotification org.gnome.Geary new-mail\n"; }))
      << test::readFile(calls);

  // An application outside the table raises nothing.
  auto other = gnotify(scratch, "org.example.Builder", "built", "Compilation finie", "Aucune erreur", false);
  ASSERT_TRUE(other->ready());
  ASSERT_TRUE(pump([&] { return test::readFile(calls).find("org.example.Builder") != std::string::npos; }));
  auto third = gnotify(scratch, "org.telegram.desktop", "msg", "Hugo", "On part à 8 h", false);
  ASSERT_TRUE(third->ready());
  ASSERT_TRUE(pump([&] { return root->notices.notifications->size() >= 2; }));
  ASSERT_EQ(root->notices.notifications->size(), 2u);
  EXPECT_EQ(root->notices.notifications->front().source, VeyNotif::Source::messages);
  EXPECT_EQ(root->notices.notifications->front().title, "Hugo");
  root.reset();
}

// A sandboxed application's GNotification goes through the portal, which
// hands it on to the desktop's server: one notice, whichever way it is seen.
TEST_F(NoticePath, AGNotificationThroughThePortalIsOneNotice) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  struct Case {
    const char* name;
    const char* forward;  // the application id the portal hands it on under; empty: not handed on
  };
  const Case cases[] = {{"handed on to the server", "org.gnome.Geary"}, {"kept by the portal", ""}};
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Scratch here;
    test::BusPeer portal(queue, here, "portal", {here / "portal-calls", c.forward});
    ASSERT_TRUE(portal.ready());
    const std::string title = std::string("Courrier ") + c.name;
    auto app = gnotify(here, "org.gnome.Geary", "mail-1", title, "Trois pièces jointes", true);
    ASSERT_TRUE(app->ready());
    ASSERT_TRUE(pump([&] { return test::readFile(here / "portal-calls") == "AddNotification mail-1\n"; }));
    ASSERT_TRUE(pump([&] { return root->notices.notifications->size() == count + 1; }));
    EXPECT_EQ(root->notices.notifications->front().title, title);
    EXPECT_EQ(root->notices.notifications->front().source, VeyNotif::Source::mail);
    // A later notification sent straight to the server comes after the
    // portal's copy, which by then has been seen: still one for the first.
    auto after = gnotify(here, "org.telegram.desktop", "later", std::string("Après ") + c.name, "Texte", false);
    ASSERT_TRUE(after->ready());
    ASSERT_TRUE(pump([&] { return root->notices.notifications->front().title == std::string("Après ") + c.name; }));
    count += 2;
  }
  // A copy told twice would come through the portal's own finding of the
  // application, which for the first case was asked on the same connection,
  // and so answered, before the second case's: by now every notice is here.
  std::map<std::string, int> titles;
  for (const auto& n : *root->notices.notifications) titles[n.title] += n.count;
  EXPECT_EQ(titles, (std::map<std::string, int>{{"Courrier handed on to the server", 1},
                                                {"Courrier kept by the portal", 1},
                                                {"Après handed on to the server", 1},
                                                {"Après kept by the portal", 1}}));
  root.reset();
}

}  // namespace
}  // namespace brim

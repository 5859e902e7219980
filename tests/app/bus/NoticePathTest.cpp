// A desktop notification sent on the session bus reaches the model straight
// through the feed; sibling signals reach it through the suite link.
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
#include "support/Peers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace brim {
namespace {

// Real time each small step of virtual time may wait for the bus, the store
// and the file watch: on a loaded machine their answers take a while, and
// a step must not move the clock past what has not arrived yet.
constexpr Seconds kStepWait{1};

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

  void SetUp() override {
    BRIM_NEEDS_BUS();
    char tmpl[] = "/tmp/brimlet-path-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    defaults.emplace(dir + "/config");
  }
  void TearDown() override {
    if (dir.empty()) return;
    defaults.reset();
    std::filesystem::remove_all(dir);
  }
  bool pump(const std::function<bool()>& pred) {
    for (int i = 0; i < 60; ++i) {
      if (queue.runUntil(pred, kStepWait)) return true;
      queue.advance(Seconds(0.05));
    }
    return pred();
  }
};

TEST_F(NoticePath, MessagingNotificationBecomesABanner) {
  LinuxNotificationMonitor monitor;
  ASSERT_TRUE(monitor.monitoring());
  LinuxSuiteBus suiteBus;
  auto model = AppRoot::create(
      AppPlatform{permissions, workspace, suiteBus, volumes, files, audio, backlight, mediaKeys, accessibility,
                  webViews, *defaults, HttpClient::shared(),
                  SystemPlatform{std::make_shared<FakePowerSupply>(), std::make_shared<FakeMediaPlayers>(),
                                 std::make_shared<FakeBluetoothBatteries>(), std::make_shared<FakeCalendarStore>()},
                  SystemSettings{}, signing, AutoUpdater::Settings{}, identifiers, nullptr, std::nullopt, &monitor});
  EXPECT_TRUE(model->feed.folder().empty());  // no store in between
  EXPECT_FALSE(*model->feed.needsAccess);

  int rc = std::system(
      "gdbus call --session --timeout 1 --dest org.freedesktop.Notifications "
      "--object-path /org/freedesktop/Notifications --method org.freedesktop.Notifications.Notify "
      "\"Signal\" \"uint32 0\" \"''\" \"Léa\" \"On mange ?\" \"@as []\" "
      "\"@a{sv} {'desktop-entry': <'signal-desktop'>}\" \"int32 5000\" >/dev/null 2>&1");
  (void)rc;  // no server answers; the monitor sees the call all the same
  ASSERT_TRUE(pump([&] { return !model->notices.notifications->empty(); }));
  const VeyNotif& n = model->notices.notifications->front();
  EXPECT_EQ(n.source, VeyNotif::Source::messages);
  EXPECT_EQ(n.title, "Léa");
  EXPECT_EQ(n.body, "On mange ?");
  EXPECT_TRUE(*model->island.showNotifBanner);

  // A sibling's signals on the same bus.
  model->suite.start(1);
  ASSERT_EQ(std::system("gdbus emit --session --object-path /com/kavenor/suite --signal "
                        "com.kavenor.suite.Distributed.Post \"'fr.dravo.Parlorin.nonLus'\" "
                        "\"{'nombre': <int64 2>}\" >/dev/null 2>&1"),
            0);
  ASSERT_TRUE(queue.runUntil([&] { return *model->island.parlorinUnread == 2; }));
  ASSERT_EQ(std::system("gdbus emit --session --object-path /com/kavenor/suite --signal "
                        "com.kavenor.suite.Distributed.Post \"'com.kavenor.suite.wallpaper'\" "
                        "\"{'brightness': <true>}\" >/dev/null 2>&1"),
            0);
  ASSERT_TRUE(queue.runUntil([&] { return model->sysObs.deferBrightness(); }));
  EXPECT_FALSE(model->sysObs.deferVolume());
  model.reset();
}

}  // namespace
}  // namespace brim

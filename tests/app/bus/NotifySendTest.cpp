// A mail notice sent with notify-send, line breaks and tabs in its body,
// crosses the session bus and shows as one line in the banner and in the
// home tab's row, whose age line stays whole.
#include "BusSteps.h"
#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "island/TreeProbe.h"
#include "island/views/IslandView.h"
#include "platform/LinuxNotificationMonitor.h"
#include "platform/Screens.h"
#include "support/BusPeer.h"
#include "support/FakeAppPlatform.h"
#include "support/Peers.h"
#include "support/Scratch.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brim {
namespace {

using namespace brim::test;

struct NotifySend : ::testing::Test, FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  EndsRequests ends{http};
  FakeScreens screens;

  void SetUp() override {
    BRIM_NEEDS_BUS();
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
    screens.pointer = {300, 700};
  }
  bool pump(const std::function<bool()>& pred) { return test::pumpBus(queue, pred); }
  void settle(ui::TestHost& h, double seconds) {
    for (int i = 0; i < int(seconds * 60); ++i) {
      queue.advance(Seconds(1.0 / 60));
      h.update();
    }
  }
};

TEST_F(NotifySend, ABodyWithLineBreaksAndTabsShowsOnOneLine) {
  // notify-send asks the daemon about itself before it sends.
  Scratch dir;
  BusPeer daemon(queue, dir, "notifyd", {});
  ASSERT_TRUE(daemon.ready());
  LinuxNotificationMonitor monitor;
  ASSERT_TRUE(monitor.monitoring());
  AppPlatform p = platform();
  p.notifications = &monitor;
  auto root = AppRoot::create(p);
  root->island.notchW = 180;
  root->island.notchH = 32;
  AppRoot& r = *root;
  IslandView view(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater,
                               r.friendBridge, r.icons, screens, [&r]() -> PartyBridge& { return r.partyBridge(); },
                               [&r] { return r.partyBridgeIfCreated(); }});
  ui::TestHost h([&](ui::BuildContext& c) { return view.body(c); }, {600, 320});
  auto sinks = view.observe(h.host());

  // A one-line mail first: the height one line of body takes.
  int rc = std::system("notify-send -a Thunderbird -h string:desktop-entry:thunderbird 'Courrier' 'Ligne' "
                       ">/dev/null 2>&1");
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(pump([&] { return r.notices.notifications->size() == 1; }));
  settle(h, 1);
  ASSERT_EQ(h.count("banner.body"), 1);
  const double oneLine = h.frame("banner.body").height;
  ASSERT_GT(oneLine, 0);

  rc = std::system(
      "notify-send -a Thunderbird -h string:desktop-entry:thunderbird 'Nouveau courrier' "
      "\"$(printf 'Bonjour,\\n\\nVoici le compte rendu\\tde la r\\303\\251union.\\n-- \\nJean')\" >/dev/null 2>&1");
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(pump([&] { return r.notices.notifications->size() == 2; }));
  const VeyNotif& n = r.notices.notifications->front();
  EXPECT_EQ(n.source, VeyNotif::Source::mail);
  ASSERT_NE(n.body.find('\n'), std::string::npos);  // the line breaks came through the bus
  settle(h, 1);
  ASSERT_EQ(textOf(h.find("banner.title")), "Nouveau courrier");
  EXPECT_NEAR(h.frame("banner.body").height, oneLine, 0.01);
  EXPECT_LE(h.frame("banner.body").maxY(), h.frame("banner.row").maxY());

  // The home tab's rows: the body one line, the age line below it whole.
  r.island.showNotifBanner = false;
  r.island.expanded = true;
  settle(h, 1);
  ASSERT_GE(h.count("row"), 1);
  Rect row = h.frame("row"), body = h.frame("row.body"), age = h.frame("row.age");
  EXPECT_EQ(textOf(h.find("row.title")), "Nouveau courrier");
  EXPECT_EQ(textOf(h.find("row.age")), "à l'instant");
  // The title is one line in a larger font: a body of two lines or more
  // would stand taller than it.
  EXPECT_LE(body.height, h.frame("row.title").height);
  EXPECT_GE(age.minY(), body.maxY() - 0.01);
  EXPECT_LE(age.maxY(), row.maxY() + 0.01);
  root.reset();
}

}  // namespace
}  // namespace brim

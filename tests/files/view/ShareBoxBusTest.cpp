// The share box over the desktop's share service on a bus of the test's own,
// where the portal is not running but the bus can start it.
#include "files/view/VeyDropView.h"

#include "base/GlibHandles.h"
#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "base/WorkQueue.h"
#include "platform/ShareService.h"
#include "support/BusPeer.h"
#include "support/PrivateBus.h"
#include "support/Scratch.h"
#include "ui/TestHost.h"
#include "support/BuildPaths.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace brim {
namespace {

using namespace ui;

TEST(ShareBoxBus, APortalTheBusCanStartEnablesTheBoxAndAClickReachesIt) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  WorkQueue::setInlineForTests(true);
  test::Scratch scratch;
  const std::string log = scratch / "portal-calls";
  test::PrivateBus bus(queue, scratch,
                       {{"org.freedesktop.portal.Desktop", "/usr/bin/python3 " + std::string(brim::paths::kSourceDir) +
                                                               "/tests/support/fake_bus_peer.py portal " +
                                                               (scratch / "ready") + " " + log + " ''"}});
  ASSERT_TRUE(bus.ready()) << "dbus-daemon did not start";
  UserDefaults store{scratch / "config"};
  FileShelf shelf{store};
  shelf.add({"file://" + scratch.write("f/photo.jpg", "jpeg")});
  FakeWebViewFactory views;
  DropBridge bridge{views, "https://drop.example.org", DropBridge::Options{.maxBytes = 1 << 20, .downloads = scratch / "dl"}};
  DBusShareService share(bus.address());
  int changes = 0;
  auto sub = share.observe([&] { ++changes; });
  TextFields fields;
  TestHost host([&](BuildContext&) {
    return VeyDropView(VeyDropInputs{.size = {480, 210}, .shelf = shelf, .bridge = bridge, .accent = Color::white(),
                                     .tabBar = {}, .share = &share, .actions = {}, .fields = &fields})
        .body();
  }, Size{480, 210}, 2);
  host.update();
  ASSERT_TRUE(queue.runUntil([&] { return share.available(); })) << "an activatable portal was not taken";
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(std::filesystem::exists(scratch / "ready")) << "the portal ran before anyone used it";
  host.host().invalidate();
  host.update();
  ASSERT_NE(host.find("drop.airdrop"), nullptr);
  host.tap("drop.airdrop");
  ASSERT_TRUE(queue.runUntil([&] { return test::readFile(log) == "ComposeEmail 1\n"; }, Seconds{120}))
      << test::readFile(log);
  WorkQueue::setInlineForTests(false);
}

// A service that comes after the start, and goes again, is followed.
TEST(ShareBoxBus, AServiceStartedLaterIsTakenAndOneThatEndsIsLeft) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::Scratch scratch;
  test::PrivateBus bus(queue, scratch);
  ASSERT_TRUE(bus.ready()) << "dbus-daemon did not start";
  DBusShareService share(bus.address());
  std::vector<bool> seen;
  auto sub = share.observe([&] { seen.push_back(share.available()); });
  {
    // The peer process on our bus rather than the session's.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string saved = session ? session : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    test::BusPeer portal(queue, scratch, "portal", {scratch / "calls", ""});
    if (session) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1); else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(portal.ready());
    ASSERT_TRUE(queue.runUntil([&] { return share.available(); })) << "a portal that came was not taken";
    EXPECT_EQ(seen, std::vector<bool>{true});
  }
  ASSERT_TRUE(queue.runUntil([&] { return !share.available(); })) << "a portal that went is still taken";
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  bool done = false, handed = true;
  share.share({"file:///etc/hostname"}, [&](bool ok) {
    done = true;
    handed = ok;
  });
  ASSERT_TRUE(queue.runUntil([&] { return done; }));
  EXPECT_FALSE(handed);
}

}  // namespace
}  // namespace brim

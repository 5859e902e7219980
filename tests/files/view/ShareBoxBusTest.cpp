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
  // The name is registered with a command line, so the bus itself launches the fake portal on
  // first use. The ready file and the log are the traces that show whether and how it was used.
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
  // The subscription is held in a variable so that it lasts through the test; the count shows that
  // becoming available is told once.
  auto sub = share.observe([&] { ++changes; });
  TextFields fields;
  TestHost host([&](BuildContext&) {
    return VeyDropView(VeyDropInputs{.size = {480, 210}, .shelf = shelf, .bridge = bridge, .accent = Color::white(),
                                     .tabBar = {}, .share = &share, .actions = {}, .fields = &fields})
        .body();
  }, Size{480, 210}, 2);
  host.update();
  // Availability is learnt over the bus, so the queue has to be run until the answer is in.
  ASSERT_TRUE(queue.runUntil([&] { return share.available(); })) << "an activatable portal was not taken";
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(std::filesystem::exists(scratch / "ready")) << "the portal ran before anyone used it";
  // Nothing in this test ties the host to the share service, so the view is rebuilt by hand to
  // pick up that the share is now available.
  host.host().invalidate();
  host.update();
  ASSERT_NE(host.find("drop.airdrop"), nullptr);
  host.tap("drop.airdrop");
  // The click makes the bus start a Python process, hence the long limit. The whole log is
  // compared, so a second call would fail the test too.
  ASSERT_TRUE(queue.runUntil([&] { return test::readFile(log) == "ComposeEmail 1\n"; }, Seconds{120}))
      << test::readFile(log);
  WorkQueue::setInlineForTests(false);
}

// A service that comes after the start, and goes again, is followed.
TEST(ShareBoxBus, AServiceStartedLaterIsTakenAndOneThatEndsIsLeft) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::Scratch scratch;
  // No service is registered here, so the share can become available only through the peer started
  // below.
  test::PrivateBus bus(queue, scratch);
  ASSERT_TRUE(bus.ready()) << "dbus-daemon did not start";
  DBusShareService share(bus.address());
  std::vector<bool> seen;
  // Keeping the value at each notification checks both how many there are and what a listener
  // reads while being told.
  auto sub = share.observe([&] { seen.push_back(share.available()); });
  {
    // The peer process on our bus rather than the session's.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer that getenv returned. Afterwards the
    // pointer is only tested for null, to choose between putting the old value back and removing
    // the variable.
    std::string saved = session ? session : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    // The peer lives until the end of this block, and its end is what makes the name leave the bus
    // for the wait that follows.
    test::BusPeer portal(queue, scratch, "portal", {scratch / "calls", ""});
    if (session) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1); else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(portal.ready());
    ASSERT_TRUE(queue.runUntil([&] { return share.available(); })) << "a portal that came was not taken";
    EXPECT_EQ(seen, std::vector<bool>{true});
  }
  ASSERT_TRUE(queue.runUntil([&] { return !share.available(); })) << "a portal that went is still taken";
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // handed starts as true so that only a callback reporting false can satisfy the last check. With
  // no service left, a share must still call back rather than stay silent.
  bool done = false, handed = true;
  share.share({"file:///etc/hostname"}, [&](bool ok) {
    done = true;
    handed = ok;
  });
  ASSERT_TRUE(queue.runUntil([&] { return done; }));
  EXPECT_FALSE(handed);
}

// A running KDE Connect daemon's first reachable device names the share, and
// takes the files; when no device is reachable the files go by mail, and so
// the share says. The daemon's devices and names are followed as they change.
TEST(ShareBoxBus, TheShareIsNamedAfterTheReachableDeviceThatTakesTheFiles) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::Scratch scratch;
  const std::string portalLog = scratch / "portal-calls", connectLog = scratch / "connect-calls";
  // The portal can be started by the bus throughout, so mail is there to fall back on whenever no
  // device is reachable.
  test::PrivateBus bus(queue, scratch,
                       {{"org.freedesktop.portal.Desktop", "/usr/bin/python3 " + std::string(brim::paths::kSourceDir) +
                                                               "/tests/support/fake_bus_peer.py portal " +
                                                               (scratch / "portal-ready") + " " + portalLog + " ''"}});
  ASSERT_TRUE(bus.ready()) << "dbus-daemon did not start";
  DBusShareService share(bus.address());
  int changes = 0;
  auto sub = share.observe([&] { ++changes; });
  // Waiting for the mail route first makes the later move to a device a change that the daemon
  // alone brought about.
  ASSERT_TRUE(queue.runUntil([&] { return share.route() == ShareRoute{ShareRoute::Kind::mail, {}}; }));

  using Kind = ShareRoute::Kind;
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = session ? session : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  // Held by pointer so that the test can end the daemon midway with reset. The first device is
  // reachable and has spaces around its name, which the route must drop; the second begins
  // unreachable.
  auto daemon = std::make_unique<test::BusPeer>(
      queue, scratch, "kdeconnect",
      std::vector<std::string>{connectLog, R"([{"id": "a1", "name": " Pixel de Léa ", "reachable": true},
                                              {"id": "b2", "name": "Tablette", "reachable": false}])"});
  if (session) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1); else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(daemon->ready());
  ASSERT_TRUE(queue.runUntil([&] { return share.route().kind == Kind::device; })) << int(share.route().kind);
  EXPECT_EQ(share.route().device, "Pixel de Léa");

  // Shares one file and runs the queue until the callback has come, then returns whether the file
  // was handed over. The limit is long because a share by mail may first have to wait for the bus
  // to start the portal.
  auto shareOne = [&](const std::string& url) {
    bool done = false, handed = false;
    share.share({url}, [&](bool ok) {
      done = true;
      handed = ok;
    });
    EXPECT_TRUE(queue.runUntil([&] { return done; }, Seconds{120}));
    return handed;
  };
  const std::string url = "file://" + scratch.write("f/photo.jpg", "jpeg");
  EXPECT_TRUE(shareOne(url));
  // The log holds the id a1 and not the name, so the device is addressed by its id while the name
  // is only for show.
  EXPECT_EQ(test::readFile(connectLog), "shareUrl a1 " + url + "\n");

  // The daemon's own signals move the route.
  GObjectPtr<GDBusConnection> control(g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  ASSERT_TRUE(control);
  // Changes the fake daemon from a connection apart from the share's, so the share can learn of it
  // only through the bus. The call blocks without running the queue, which works because the
  // daemon is another process. A failed ASSERT leaves just this lambda, not the test.
  auto tell = [&](const char* method, GVariant* args) {
    GVariantPtr r(g_dbus_connection_call_sync(control.get(), "org.kde.kdeconnect.daemon", "/modules/kdeconnect",
                                              "org.kde.kdeconnect.daemon", method, args, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    ASSERT_TRUE(r) << method;
  };
  // With a1 gone and b2 not yet reachable, no device is left, and the route must return to mail.
  tell("setReachable", g_variant_new("(sb)", "a1", FALSE));
  ASSERT_TRUE(queue.runUntil([&] { return share.route() == ShareRoute{Kind::mail, {}}; })) << share.route().device;
  EXPECT_TRUE(shareOne(url));
  EXPECT_EQ(test::readFile(portalLog), "ComposeEmail 1\n");  // by mail, as the route said

  // The second device of the list is now the first reachable one, so an unreachable entry ahead of
  // it must be passed over.
  tell("setReachable", g_variant_new("(sb)", "b2", TRUE));
  ASSERT_TRUE(queue.runUntil([&] { return share.route() == ShareRoute{Kind::device, "Tablette"}; }));
  // A name is a peer's text: kept to 60 characters.
  const std::string longName(100, 'x');
  tell("setName", g_variant_new("(ss)", "b2", longName.c_str()));
  ASSERT_TRUE(queue.runUntil([&] { return share.route() == ShareRoute{Kind::device, std::string(60, 'x')}; }));
  // A name under the limit comes through whole, and the shortened one is not kept.
  tell("setName", g_variant_new("(ss)", "b2", "Tablette de Hugo"));
  ASSERT_TRUE(queue.runUntil([&] { return share.route() == ShareRoute{Kind::device, "Tablette de Hugo"}; }));

  // The daemon ends: the portal is left.
  const int before = changes;
  daemon.reset();
  ASSERT_TRUE(queue.runUntil([&] { return share.route() == ShareRoute{Kind::mail, {}}; }));
  EXPECT_GT(changes, before);
  // Losing the daemon changes where files go, not whether they can be shared.
  EXPECT_TRUE(share.available());
}

}  // namespace
}  // namespace brim

// A notice from a messaging or mail application shows that application as
// the desktop knows it: the name and icon of its desktop entry, found from
// the notification's hints as it crossed the session bus. The entries and
// their icons are the test's own, in a data folder that stands first among
// the desktop's.
#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "island/TreeProbe.h"
#include "island/views/IslandView.h"
#include "platform/AppIconLookup.h"
#include "platform/DesktopApps.h"
#include "platform/LinuxNotificationMonitor.h"
#include "platform/LinuxWorkspace.h"
#include "platform/Screens.h"
#include "support/BusPeer.h"
#include "support/FakeAppPlatform.h"
#include "support/Peers.h"
#include "support/Scratch.h"
#include "../bus/BusSteps.h"
#include "ui/TestHost.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace brim {
namespace {

using namespace brim::test;

// A square PNG of one colour.
void writeIcon(const std::string& path, double r, double g, double b) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

struct NoticeApplication : ::testing::Test, FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  EndsRequests ends{http};
  FakeScreens screens;
  Scratch data;

  void SetUp() override {
    BRIM_NEEDS_BUS();
    // Two applications of the desktop, each with its icon in the hicolor
    // theme: Telegram's green, Thunderbird's blue.
    data.write("share/applications/org.telegram.desktop.desktop",
               "[Desktop Entry]\nType=Application\nName=Telegram\nExec=" +
                   data.script("telegram", "echo opened >> '" + (data / "telegram-runs") + "'\n") +
                   "\nIcon=org.telegram.desktop\n");
    data.write("share/applications/thunderbird.desktop",
               "[Desktop Entry]\nType=Application\nName=Thunderbird\nExec=true\nIcon=thunderbird\n");
    writeIcon(data / "share/icons/hicolor/48x48/apps/org.telegram.desktop.png", 0, 1, 0);
    writeIcon(data / "share/icons/hicolor/48x48/apps/thunderbird.png", 0, 0, 1);
    // Before GIO and GTK read the environment.
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string all = (data / "share") + ":" + (dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    ::setenv("XDG_DATA_DIRS", all.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (data / "home").c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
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

TEST_F(NoticeApplication, AMessagingOrMailNoticeShowsItsApplicationsNameAndIcon) {
  Scratch dir;
  BusPeer daemon(queue, dir, "notifyd", {});  // notify-send asks the server first
  ASSERT_TRUE(daemon.ready());
  LinuxNotificationMonitor monitor;
  ASSERT_TRUE(monitor.monitoring());
  AppPlatform p = platform();
  p.notifications = &monitor;
  p.iconLookup = std::make_shared<GioAppIconLookup>();
  p.desktopApps = std::make_shared<GioDesktopApps>();
  auto root = AppRoot::create(p);
  root->island.notchW = 180;
  root->island.notchH = 32;
  AppRoot& r = *root;
  IslandView view(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater,
                               r.friendBridge, r.icons, screens, [&r]() -> PartyBridge& { return r.partyBridge(); },
                               [&r] { return r.partyBridgeIfCreated(); }});
  ui::TestHost h([&](ui::BuildContext& c) { return view.body(c); }, {600, 320}, 2);
  auto sinks = view.observe(h.host());

  struct Case {
    const char* name;
    const char* send;  // notify-send's options
    VeyNotif::Source source;
    const char* shown;
    ui::Rgba8 icon;
  };
  const ui::Rgba8 green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  const Case cases[] = {
      {"Telegram by its desktop-entry hint", "-a 'Telegram Desktop' -h string:desktop-entry:org.telegram.desktop",
       VeyNotif::Source::messages, "Telegram", green},
      {"Thunderbird by its application name", "-a thunderbird", VeyNotif::Source::mail, "Thunderbird", blue},
      // No entry here: the kind's name, and the icon of the first installed
      // application of its kind.
      {"a messaging app without an entry", "-a Signal -h string:desktop-entry:signal-desktop",
       VeyNotif::Source::messages, "Messages", green},
      {"a mail app without an entry", "-a Geary -h string:desktop-entry:org.gnome.Geary", VeyNotif::Source::mail,
       "Mail", blue},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = std::string("De ") + c.name;
    int rc = std::system(("notify-send " + std::string(c.send) + " '" + title + "' 'Texte' >/dev/null 2>&1").c_str());
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(pump([&] { return r.notices.notifications->size() == count + 1; }));
    ++count;
    const VeyNotif& n = r.notices.notifications->front();
    EXPECT_EQ(n.title, title);
    EXPECT_EQ(n.source, c.source);
    settle(h, 1);
    EXPECT_EQ(textOf(h.find("banner.source")), c.shown);
    // The middle of the banner's 34-point icon.
    const ui::Bitmap& b = h.render();
    Rect row = h.frame("banner.row");
    EXPECT_EQ(b.at({row.x + 14 + 17, row.y + 27}), c.icon);
    // With BRIMLET_TEST_RENDERS set, keeps the banner for a person to look at.
    if (const char* out = std::getenv("BRIMLET_TEST_RENDERS"))
      b.writePng(std::string(out) + "/notice-" + std::to_string(count) + ".png");
    r.island.showNotifBanner = false;
    settle(h, 1);
  }

  // Opening Telegram's notice opens Telegram itself, through its entry.
  const AppIdentifiers identifiers;
  LinuxWorkspace workspace(identifiers);
  const auto& telegram = r.notices.notifications->back();
  ASSERT_TRUE(telegram.app);
  EXPECT_EQ(telegram.app->id, "org.telegram.desktop");
  ASSERT_TRUE(workspace.openApplication(telegram.app->id));
  EXPECT_TRUE(queue.runUntil([&] { return test::readFile(data / "telegram-runs") == "opened\n"; }, Seconds{60}));
  root.reset();
}

// Beyond the applications the program knows by id, a desktop entry that
// says "InstantMessaging" or "Email" in its Categories makes its
// application's notices banners, found by the hint or by the name the
// application gives; an entry of another kind makes none.
TEST_F(NoticeApplication, AnEntrysCategoriesMakeItsNotificationsBanners) {
  // Telegram as some distributions package it, under an id the program
  // does not know (and no other entry named Telegram).
  std::filesystem::remove(data / "share/applications/org.telegram.desktop.desktop");
  data.write("share/applications/telegram-desktop.desktop",
             "[Desktop Entry]\nType=Application\nName=Telegram\nExec=true\nIcon=telegram\n"
             "Categories=Network;InstantMessaging;\n");
  data.write("share/applications/org.example.Courriel.desktop",
             "[Desktop Entry]\nType=Application\nName=Courriel\nExec=true\nIcon=org.example.Courriel\n"
             "StartupWMClass=courriel-app\nCategories=Network;Email;\n");
  data.write("share/applications/org.example.Outil.desktop",
             "[Desktop Entry]\nType=Application\nName=Outil\nExec=true\nIcon=org.example.Outil\n"
             "Categories=Utility;\n");
  writeIcon(data / "share/icons/hicolor/48x48/apps/telegram.png", 1, 0, 0);
  writeIcon(data / "share/icons/hicolor/48x48/apps/org.example.Courriel.png", 1, 1, 0);
  writeIcon(data / "share/icons/hicolor/48x48/apps/org.example.Outil.png", 1, 0, 1);
  Scratch dir;
  BusPeer daemon(queue, dir, "notifyd", {});  // notify-send asks the server first
  ASSERT_TRUE(daemon.ready());
  LinuxNotificationMonitor monitor;
  ASSERT_TRUE(monitor.monitoring());
  AppPlatform p = platform();
  p.notifications = &monitor;
  p.iconLookup = std::make_shared<GioAppIconLookup>();
  p.desktopApps = std::make_shared<GioDesktopApps>();
  auto root = AppRoot::create(p);
  root->island.notchW = 180;
  root->island.notchH = 32;
  AppRoot& r = *root;
  IslandView view(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater,
                               r.friendBridge, r.icons, screens, [&r]() -> PartyBridge& { return r.partyBridge(); },
                               [&r] { return r.partyBridgeIfCreated(); }});
  ui::TestHost h([&](ui::BuildContext& c) { return view.body(c); }, {600, 320}, 2);
  auto sinks = view.observe(h.host());

  struct Case {
    const char* name;
    const char* send;  // notify-send's options
    std::optional<VeyNotif::Source> source;  // none: no banner
    const char* shown;
    ui::Rgba8 icon;
  };
  const ui::Rgba8 red{255, 0, 0, 255}, yellow{255, 255, 0, 255};
  const Case cases[] = {
      {"instant messaging, by the name it gives", "-a Telegram", VeyNotif::Source::messages, "Telegram", red},
      {"instant messaging, by the hint", "-a 'Telegram Desktop' -h string:desktop-entry:telegram-desktop",
       VeyNotif::Source::messages, "Telegram", red},
      {"email, by the window class", "-a Courriel-App", VeyNotif::Source::mail, "Courriel", yellow},
      {"a utility", "-a Outil -h string:desktop-entry:org.example.Outil", std::nullopt, nullptr, {}},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = std::string("De ") + c.name;
    int rc = std::system(("notify-send " + std::string(c.send) + " '" + title + "' 'Texte' >/dev/null 2>&1").c_str());
    ASSERT_EQ(rc, 0);
    if (!c.source) {
      // The next notice, a known one, comes after it: had it made a notice,
      // that one would stand before.
      rc = std::system("notify-send -a thunderbird 'Témoin' 'Texte' >/dev/null 2>&1");
      ASSERT_EQ(rc, 0);
      ASSERT_TRUE(pump([&] { return r.notices.notifications->size() >= count + 1; }));
      EXPECT_EQ(r.notices.notifications->size(), count + 1);
      EXPECT_EQ(r.notices.notifications->front().title, "Témoin");
      ++count;
      continue;
    }
    ASSERT_TRUE(pump([&] { return r.notices.notifications->size() == count + 1; }));
    ++count;
    const VeyNotif& n = r.notices.notifications->front();
    EXPECT_EQ(n.title, title);
    EXPECT_EQ(n.source, *c.source);
    settle(h, 1);
    EXPECT_EQ(textOf(h.find("banner.source")), c.shown);
    // The middle of the banner's 34-point icon.
    const ui::Bitmap& b = h.render();
    Rect row = h.frame("banner.row");
    EXPECT_EQ(b.at({row.x + 14 + 17, row.y + 27}), c.icon);
    if (const char* out = std::getenv("BRIMLET_TEST_RENDERS"))
      b.writePng(std::string(out) + "/notice-kind-" + std::to_string(count) + ".png");
    r.island.showNotifBanner = false;
    settle(h, 1);
  }
  root.reset();
}

}  // namespace
}  // namespace brim

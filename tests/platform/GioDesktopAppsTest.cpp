#include "platform/DesktopApps.h"
#include "base/WorkQueue.h"
#include "support/Scratch.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

using namespace brim;

namespace {

// Desktop entries of our own, found through XDG_DATA_HOME as GIO finds
// installed applications.
TEST(GioDesktopApps, TheNameOfAnInstalledDesktopEntry) {
  brim::test::Scratch dir;
  dir.write("data/applications/org.example.Chat.desktop",
            "[Desktop Entry]\nType=Application\nName=Chat Exemple\nName[fr]=Causerie\nExec=true\nIcon=chat\n");
  // An id that ends in ".desktop" itself.
  dir.write("data/applications/org.example.desktop.desktop",
            "[Desktop Entry]\nType=Application\nName=Bureau\nExec=true\n");
  dir.write("data/applications/org.example.Hidden.desktop",
            "[Desktop Entry]\nType=Application\nName=Hidden\nExec=true\nHidden=true\n");
  // Before GIO reads the environment; the name in the user's language.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("LANGUAGE", "fr", 1);

  GioDesktopApps apps;
  struct Case {
    const char* id;
    std::optional<DesktopApp> app;
  };
  const Case cases[] = {
      {"org.example.Chat", DesktopApp{"org.example.Chat", "Causerie"}},
      {"org.example.Chat.desktop", DesktopApp{"org.example.Chat", "Causerie"}},
      {"org.example.desktop", DesktopApp{"org.example.desktop", "Bureau"}},
      {"org.example.desktop.desktop", DesktopApp{"org.example.desktop", "Bureau"}},
      {"org.example", std::nullopt},
      {"org.example.Hidden", std::nullopt},  // deleted by the user
      {"org.example.Missing", std::nullopt},
      {"../applications/org.example.Chat", std::nullopt},
      {".desktop", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(apps.find(c.id), c.app);
  }
}

// What an application calls itself ("-a Telegram") leads to its entry by
// the entry's id, Name or StartupWMClass, whatever the case; the entry
// carries its Categories.
TEST(GioDesktopApps, AnApplicationFoundByWhatItCallsItself) {
  brim::test::Scratch dir;
  dir.write("data/applications/telegram-desktop.desktop",
            "[Desktop Entry]\nType=Application\nName=Telegram\nExec=true\nStartupWMClass=TelegramDesktop\n"
            "Categories=Network;InstantMessaging;\n");
  dir.write("data/applications/org.example.Courrier.desktop",
            "[Desktop Entry]\nType=Application\nName=Courrier Exemple\nName[fr]=Courrier\nExec=true\n"
            "Categories=Office;Email\n");
  dir.write("data/applications/org.example.Outil.desktop",
            "[Desktop Entry]\nType=Application\nName=Outil\nExec=true\nCategories=Utility;\n");
  dir.write("data/applications/org.example.Cache.desktop",
            "[Desktop Entry]\nType=Application\nName=Cache\nExec=true\nHidden=true\nCategories=Email;\n");
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
  setenv("LANGUAGE", "fr", 1);

  GioDesktopApps apps;
  const DesktopApp telegram{"telegram-desktop", "Telegram", {"Network", "InstantMessaging"}};
  const DesktopApp courrier{"org.example.Courrier", "Courrier", {"Office", "Email"}};
  struct Case {
    std::string name;
    std::optional<DesktopApp> app;
  };
  const Case cases[] = {
      {"telegram-desktop", telegram},         // its id
      {"Telegram-Desktop.desktop", telegram},  // its id, another case
      {"Telegram", telegram},                  // its Name
      {"TELEGRAM", telegram},
      {"telegramdesktop", telegram},  // its StartupWMClass
      {"Courrier", courrier},         // its Name in the user's language
      {"courrier exemple", courrier},  // and untranslated
      {"org.example.courrier", courrier},
      {"Outil", DesktopApp{"org.example.Outil", "Outil", {"Utility"}}},
      {"Cache", std::nullopt},  // deleted by the user
      {"Telegram Desktop", std::nullopt},
      {"Tele", std::nullopt},
      {"", std::nullopt},
      {std::string(300, 'T'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apps.named(c.name), c.app);
  }
  // Every entry was read once for all of them.
  EXPECT_EQ(apps.indexBuilds(), 1);
}

// The entries are read again only once GIO tells that they changed, on the
// work queue: the entries read before serve meanwhile.
TEST(GioDesktopApps, AnEntryInstalledLaterIsFoundOnceGioTellsOfIt) {
  brim::test::Scratch dir;
  dir.write("data/applications/org.example.Outil.desktop",
            "[Desktop Entry]\nType=Application\nName=Outil\nExec=true\n");
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
  GioDesktopApps apps;
  apps.warmUp();
  ASSERT_TRUE(apps.named("Outil"));
  ASSERT_FALSE(apps.named("Parleur"));
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(apps.indexBuilds(), 1);  // nothing changed: nothing read again

  // The work queue held: the new reading waits there (let go however the
  // test ends, or the queue would never finish).
  struct Hold {
    std::promise<void> release;
    bool released = false;
    void letGo() {
      if (!released) release.set_value();
      released = true;
    }
    ~Hold() { letGo(); }
  } hold;
  WorkQueue::named("vey.apps").async([held = hold.release.get_future().share()] { held.wait(); });
  dir.write("data/applications/org.example.Parleur.desktop",
            "[Desktop Entry]\nType=Application\nName=Parleur\nExec=true\nCategories=Chat;\n");
  for (gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
       apps.indexBuilds() < 2 && g_get_monotonic_time() < end;) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10'000);
  }
  ASSERT_GE(apps.indexBuilds(), 2);
  EXPECT_TRUE(apps.named("Outil"));     // what was read before, at once
  EXPECT_FALSE(apps.named("Parleur"));  // not read yet
  hold.letGo();

  std::optional<DesktopApp> found;
  for (gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC; !found && g_get_monotonic_time() < end;) {
    g_main_context_iteration(nullptr, FALSE);
    found = apps.named("Parleur");
    if (!found) g_usleep(10'000);
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (DesktopApp{"org.example.Parleur", "Parleur", {"Chat"}}));
}

}  // namespace

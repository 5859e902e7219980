#include "platform/DesktopApps.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace

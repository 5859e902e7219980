/*
 * Translates a desktop application's id into the identifier that notices use, first with the
 * built-in table, then with entries from settings. Lookups accept another letter case or a
 * .desktop suffix, and an id that matches nothing comes back unchanged. The reverse lookup is
 * empty for an unknown identifier.
 */
#include "platform/AppIdentifiers.h"

#include "base/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/Json.h"

using namespace brim;

TEST(AppIdentifiers, DesktopApplicationsMapToNoticeIdentifiers) {
  AppIdentifiers ids;
  struct Case {
    const char* desktopId;
    const char* identifier;
  };
  const Case cases[] = {
      {"org.gnome.Evolution", "com.apple.mail"},
      {"org.gnome.Evolution.desktop", "com.apple.mail"},
      {"THUNDERBIRD", "com.apple.mail"},
      {"signal-desktop", "com.apple.MobileSMS"},
      {"fr.dravo.Parlorin", "fr.dravo.Parlorin"},
      {"org.gnome.Nautilus", "org.gnome.Nautilus"},  // not in the table: itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktopId);
    EXPECT_EQ(ids.identifierFor(c.desktopId), c.identifier);
  }
  EXPECT_TRUE(ids.desktopIds("com.example.none").empty());
}

TEST(AppIdentifiers, TheSettingReplacesEntries) {
  std::string dir = ::testing::TempDir() + "appids";
  // Settings left by an earlier run would change the result.
  std::filesystem::remove_all(dir);
  UserDefaults settings(dir);
  // A list replaces the defaults for its identifier, its non-string items are skipped, and a value
  // that is no list is ignored.
  settings.set(AppIdentifiers::kSettingsKey, nlohmann::json{{"com.apple.mail", {"my.mail", 3}}, {"bad", "x"}});
  auto ids = AppIdentifiers::fromSettings(settings);
  EXPECT_EQ(ids.identifierFor("my.mail"), "com.apple.mail");
  EXPECT_EQ(ids.identifierFor("thunderbird"), "thunderbird");  // replaced, not merged
  EXPECT_EQ(ids.identifierFor("signal-desktop"), "com.apple.MobileSMS");  // other defaults stay
  EXPECT_TRUE(ids.desktopIds("bad").empty());
}

#include "island/IslandFixture.h"

using namespace brim;
using namespace brim::test;

namespace {

TEST(AppIcons, FoundIconsAreCachedAndMissesAskAgain) {
  auto lookup = std::make_shared<FakeAppIconLookup>();
  lookup->icons["thunderbird"] = IslandFixture::solidIcon(0xff00ff00, 8);
  AppIcons icons;
  icons.configure(lookup, AppIdentifiers());

  auto mail = icons.icon("com.apple.mail");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->pixelWidth(), 8);
  // The table's desktop ids in order, up to the first one installed.
  const std::vector<std::string> upTo{"org.gnome.Evolution", "thunderbird"};
  EXPECT_EQ(lookup->asked, upTo);
  icons.icon("com.apple.mail");
  EXPECT_EQ(lookup->asked.size(), 2u);  // cached

  lookup->asked.clear();
  EXPECT_FALSE(icons.icon("fr.dravo.Parlorin"));
  EXPECT_FALSE(icons.icon("fr.dravo.Parlorin"));
  EXPECT_EQ(lookup->asked.size(), 2u);  // not cached: asked each time
  lookup->icons["fr.dravo.Parlorin"] = IslandFixture::solidIcon(0xff0000ff, 4);
  EXPECT_TRUE(icons.icon("fr.dravo.Parlorin"));

  // A malformed answer is no icon.
  lookup->icons["org.gnome.Chatty"] = IconPixels{4, 4, {1, 2}};
  EXPECT_FALSE(icons.icon("com.apple.MobileSMS"));
}

TEST(AppIcons, AnApplicationsOwnIconByItsDesktopId) {
  auto lookup = std::make_shared<FakeAppIconLookup>();
  lookup->icons["org.telegram.desktop"] = IslandFixture::solidIcon(0xff00ff00, 8);
  lookup->icons["org.gnome.Chatty"] = IslandFixture::solidIcon(0xffff0000, 4);
  AppIcons icons;
  icons.configure(lookup, AppIdentifiers());

  auto own = icons.appIcon("org.telegram.desktop");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->pixelWidth(), 8);  // its own, not its kind's
  icons.appIcon("org.telegram.desktop");
  EXPECT_EQ(lookup->asked, std::vector<std::string>{"org.telegram.desktop"});  // cached

  // The identifier table is not its lookup: an identifier is no desktop id.
  lookup->asked.clear();
  EXPECT_FALSE(icons.appIcon("com.apple.MobileSMS"));
  EXPECT_FALSE(icons.appIcon(""));
  EXPECT_EQ(lookup->asked, std::vector<std::string>{"com.apple.MobileSMS"});
  EXPECT_FALSE(icons.appIcon("com.apple.MobileSMS"));
  EXPECT_EQ(lookup->asked.size(), 2u);  // a miss asks again

  // Configuring again forgets what was found.
  icons.configure(lookup, AppIdentifiers());
  lookup->icons.erase("org.telegram.desktop");
  EXPECT_FALSE(icons.appIcon("org.telegram.desktop"));
}

}  // namespace

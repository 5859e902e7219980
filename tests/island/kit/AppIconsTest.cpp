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

}  // namespace

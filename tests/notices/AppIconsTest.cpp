/*
 * Checks, through a fake source that counts its questions, that an icon once found is remembered
 * while a miss is asked again.
 */
#include "notices/AppIcons.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>


namespace brim {
namespace {

TEST(AppIcons, FoundIconsAreCachedMissesAreNot) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeAppIconSource source;
  AppIcons::clearForTests();
  AppIcons::setSource(&source);
  source.installed["com.apple.mail"] = "thunderbird";
  EXPECT_EQ(AppIcons::icon("com.apple.mail"), "thunderbird");
  EXPECT_EQ(AppIcons::icon("com.apple.mail"), "thunderbird");
  EXPECT_EQ(source.asked, 1);
  EXPECT_EQ(AppIcons::icon("com.apple.MobileSMS"), std::nullopt);
  source.installed["com.apple.MobileSMS"] = "signal-desktop";
  EXPECT_EQ(AppIcons::icon("com.apple.MobileSMS"), "signal-desktop");
  // One question for the found icon, then two for the other: the miss left nothing in the cache.
  EXPECT_EQ(source.asked, 3);
  AppIcons::setSource(nullptr);
  AppIcons::clearForTests();
}

}  // namespace
}  // namespace brim

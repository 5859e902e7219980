#include "platform/DesktopAppIcons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brim {
namespace {

TEST(DesktopAppIcons, ReadsTheInstalledDesktopEntry) {
  char tmpl[] = "/tmp/brimlet-apps-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/applications");
  std::ofstream(dir + "/applications/org.gnome.Geary.desktop")
      << "[Desktop Entry]\nType=Application\nName=Geary\nExec=true\nIcon=org.gnome.Geary\n";
  // GIO reads the data folders once, from the environment, in this process.
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", dir.c_str(), 1);
  AppIdentifiers ids;
  DesktopAppIcons icons(ids);
  EXPECT_EQ(icons.iconFor("com.apple.mail"), "org.gnome.Geary");
  EXPECT_EQ(icons.iconFor("com.apple.MobileSMS"), std::nullopt);
  EXPECT_EQ(icons.iconFor("org.example.None"), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brim

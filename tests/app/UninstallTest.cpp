// What `cmake --install` puts under a prefix is removed by the uninstall it
// leaves there, and nothing else is, even after `cpack` in the same build
// folder has installed the package's copy (under /usr, in its staging
// folder) and written over the build's install_manifest.txt.
#include "support/BuildPaths.h"
#include "support/RunProgram.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

using namespace brim;
using namespace brim::test;
namespace fs = std::filesystem;

namespace {

// Every path under root, with a slash after folders.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  return out;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Uninstall, RemovesWhatTheInstallPutUnderItsPrefixAfterAPackageWasMade) {
  Scratch dir;
  const fs::path prefix = dir.path() / "home é/.local";
  const fs::path config = dir.path() / "home é/.config";
  // What the user had there before: a program and an entry of their own,
  // another icon in a folder the install writes into, an empty folder.
  dir.write("home é/.local/bin/other", "#!/bin/sh\n");
  dir.write("home é/.local/share/applications/other.desktop", "[Desktop Entry]\n");
  dir.write("home é/.local/share/icons/hicolor/48x48/apps/other.png", "png");
  fs::create_directories(prefix / "lib/python3/site-packages");
  const auto before = tree(prefix);

  // Installed twice, as an update from a newer build would be.
  for (int i = 0; i < 2; ++i) {
    auto install = runWith({paths::kCMake, "--install", paths::kBuildDir, "--prefix", prefix.string()});
    ASSERT_EQ(install.status, 0) << install.output;
  }
  ASSERT_TRUE(fs::exists(prefix / "lib/brimlet/Brimlet.app/Contents/bin/brimlet"));
  ASSERT_TRUE(fs::exists(prefix / "lib/brimlet/uninstall"));

  // Started at login: the user copied the autostart entry, beside another.
  const fs::path autostart = config / "autostart";
  fs::create_directories(autostart);
  fs::copy_file(prefix / "share/brimlet/autostart/com.kavenor.brimlet.desktop", autostart / "com.kavenor.brimlet.desktop");
  dir.write("home é/.config/autostart/other.desktop", "[Desktop Entry]\n");

  // The package, made in the same build folder. What it makes of the files
  // (stripped, their libraries looked up, compressed) is left out: the
  // install it runs is what could meet ours.
  const std::string cpack = (fs::path(paths::kCMake).parent_path() / "cpack").string();
  const fs::path package = dir.path() / "package";
  auto pack = runWith({cpack, "-G", "DEB", "-B", package.string(), "--config",
                       (fs::path(paths::kBuildDir) / "CPackConfig.cmake").string(), "-D", "CPACK_STRIP_FILES=OFF", "-D",
                       "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF", "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=none"});
  ASSERT_EQ(pack.status, 0) << pack.output;
  fs::path staged;
  for (const auto& e : fs::recursive_directory_iterator(package / "_CPack_Packages"))
    if (e.path().filename() == "brimlet" && e.path().parent_path().filename() == "bin" &&
        e.path().parent_path().parent_path().filename() == "usr")
      staged = e.path();
  ASSERT_FALSE(staged.empty()) << "no package staged";
  // The package holds no uninstall of ours: its package manager removes it.
  fs::path deb;
  for (const auto& e : fs::directory_iterator(package))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty());
  auto contents = runWith({"dpkg-deb", "--contents", deb.string()});
  ASSERT_EQ(contents.status, 0) << contents.output;
  EXPECT_NE(contents.output.find("./usr/bin/brimlet"), std::string::npos) << contents.output;
  EXPECT_EQ(contents.output.find("uninstall"), std::string::npos) << contents.output;
  EXPECT_EQ(contents.output.find("install-manifest"), std::string::npos) << contents.output;

  const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", config.string()},
                                                {"HOME", (dir.path() / "home é").string()}};
  auto uninstall = runWith({(prefix / "lib/brimlet/uninstall").string()}, env);
  ASSERT_EQ(uninstall.status, 0) << uninstall.output;

  // The prefix is as it was, to the folder; the package's files are there.
  EXPECT_EQ(tree(prefix), before) << uninstall.output;
  EXPECT_TRUE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(autostart / "com.kavenor.brimlet.desktop"));
  EXPECT_TRUE(fs::exists(autostart / "other.desktop"));

  // Installed again: an autostart entry that starts another install's
  // program is not this one's.
  auto install = runWith({paths::kCMake, "--install", paths::kBuildDir, "--prefix", prefix.string()});
  ASSERT_EQ(install.status, 0) << install.output;
  const std::string theirs = "[Desktop Entry]\nExec=/usr/local/bin/brimlet\nTryExec=/usr/local/bin/brimlet\n";
  dir.write("home é/.config/autostart/com.kavenor.brimlet.desktop", theirs);
  uninstall = runWith({(prefix / "lib/brimlet/uninstall").string()}, env);
  ASSERT_EQ(uninstall.status, 0) << uninstall.output;
  EXPECT_EQ(tree(prefix), before) << uninstall.output;
  EXPECT_EQ(read(autostart / "com.kavenor.brimlet.desktop"), theirs);
}

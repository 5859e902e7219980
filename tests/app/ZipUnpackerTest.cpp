#include "updater/ZipUnpacker.h"

#include "TestZip.h"
#include "support/TestBundles.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

using namespace brim::test;

TEST(ZipUnpacker, UnpacksFilesFoldersModesAndInnerLinks) {
  std::string dir = freshFolder("unzip-good");
  ASSERT_TRUE(writeZip(dir + "/a.zip", {{.name = "Brimlet.app/", .directory = true},
                                        {.name = "Brimlet.app/Contents/bin/brimlet", .data = "#!/bin/sh\n", .mode = 0755},
                                        {.name = "Brimlet.app/Contents/Resources/stamp", .data = "new"},
                                        {.name = "Brimlet.app/Contents/stamp", .linkTarget = "Resources/stamp"}}));
  fs::create_directories(dir + "/out");
  ASSERT_TRUE(ZipUnpacker::unpack(dir + "/a.zip", dir + "/out"));
  EXPECT_EQ(readText(dir + "/out/Brimlet.app/Contents/Resources/stamp"), "new");
  EXPECT_EQ(readText(dir + "/out/Brimlet.app/Contents/stamp"), "new");
  EXPECT_TRUE(fs::is_symlink(dir + "/out/Brimlet.app/Contents/stamp"));
  auto perms = fs::status(dir + "/out/Brimlet.app/Contents/bin/brimlet").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST(ZipUnpacker, RefusesEntriesThatLeaveTheFolder) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
  };
  const std::vector<Case> cases = {
      {"parent entry", {{.name = "Brimlet.app/", .directory = true}, {.name = "../evil", .data = "x"}}},
      {"parent inside a path", {{.name = "Brimlet.app/../../evil", .data = "x"}}},
      {"absolute path", {{.name = "/tmp/brimlet-unzip-evil", .data = "x"}}},
      {"absolute link", {{.name = "Brimlet.app/etc", .linkTarget = "/etc"}}},
      {"link out of the folder", {{.name = "Brimlet.app/up", .linkTarget = "../../evil"}}},
      {"link out through another link",
       {{.name = "p/q/root", .linkTarget = "../.."}, {.name = "p/q/out", .linkTarget = "root/../evil"}}},
      {"file written through a link",
       {{.name = "Brimlet.app/here", .linkTarget = "."}, {.name = "Brimlet.app/here/f", .data = "x"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = freshFolder("unzip-bad-" + std::to_string(n++));
    ASSERT_TRUE(writeZip(dir + "/a.zip", c.entries));
    fs::create_directories(dir + "/sub/out");
    auto before = snapshot(dir);
    EXPECT_FALSE(ZipUnpacker::unpack(dir + "/a.zip", dir + "/sub/out"));
    // Nothing appeared outside the folder.
    auto after = snapshot(dir);
    std::erase_if(after, [](auto& kv) { return kv.first.rfind("sub/out/", 0) == 0; });
    EXPECT_EQ(after, before);
  }
  EXPECT_FALSE(fs::exists("/tmp/brimlet-unzip-evil"));
}

TEST(ZipUnpacker, RefusesWhatIsNotAZipArchive) {
  std::string dir = freshFolder("unzip-junk");
  writeText(dir + "/a.zip", "not a zip");
  EXPECT_FALSE(ZipUnpacker::unpack(dir + "/a.zip", dir));
  EXPECT_FALSE(ZipUnpacker::unpack(dir + "/missing.zip", dir));
}

}  // namespace
}  // namespace brim

#include "platform/PackageDatabase.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

// A database of dpkg's shape: one list of files per package, beside the
// other files dpkg keeps for each (which list paths too, and are not lists).
TEST(DpkgPackageDatabase, TheOwnerOfAFileIsThePackageThatListsIt) {
  test::Scratch db;
  db.write("info/brimlet:amd64.list",
           "/.\n/usr\n/usr/lib\n/usr/lib/brimlet\n/usr/lib/brimlet/Brimlet.app\n"
           "/usr/lib/brimlet/Brimlet.app/Contents/bin/brimlet\n");
  db.write("info/coreutils.list", "/.\n/bin\n/bin/cat\n");
  db.write("info/other.md5sums", "0123  opt/other/bin/other\n/opt/other/bin/other\n");
  db.write("info/other.conffiles", "/etc/other.conf\n");
  db.write("info/empty.list", "");
  DpkgPackageDatabase packages(db.path().string());
  struct Case {
    const char* path;
    std::optional<std::string> owner;
  };
  const Case cases[] = {
      {"/usr/lib/brimlet/Brimlet.app/Contents/bin/brimlet", "brimlet"},  // the architecture is not the name's
      {"/usr/lib/brimlet/Brimlet.app", "brimlet"},
      {"/usr/bin/cat", "coreutils"},  // listed as /bin/cat, found under a merged /usr
      {"/usr/local/lib/brimlet/Brimlet.app/Contents/bin/brimlet", std::nullopt},
      {"/usr/lib/brimlet/Brimlet.app/Contents/bin", std::nullopt},  // a prefix of a listed path
      {"/usr/lib/brimlet/Brimlet.app/Contents/bin/brimlet/", std::nullopt},
      {"/opt/other/bin/other", std::nullopt},  // only in files that are not lists
      {"/etc/other.conf", std::nullopt},
      {"usr/lib/brimlet/Brimlet.app", std::nullopt},  // not absolute
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(packages.owner(c.path), c.owner);
  }
  // No database at all (another package manager's system): nobody's.
  DpkgPackageDatabase none((db.path() / "missing").string());
  EXPECT_EQ(none.owner("/usr/bin/cat"), std::nullopt);
}

// The system's own database, read as it is: a file every Debian system
// installs from a package, and one no package lists.
TEST(DpkgPackageDatabase, TheSystemsOwnDatabase) {
  DpkgPackageDatabase packages;
  if (!std::filesystem::exists("/var/lib/dpkg/info/dpkg.list")) GTEST_SKIP() << "not a dpkg system";
  EXPECT_EQ(packages.owner("/usr/bin/dpkg"), "dpkg");
  EXPECT_EQ(packages.owner("/usr/local/lib/brimlet/Brimlet.app/Contents/bin/brimlet"), std::nullopt);
}

}  // namespace
}  // namespace brim

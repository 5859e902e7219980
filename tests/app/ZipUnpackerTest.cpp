/*
 * Writes small archives, unpacks them into a scratch folder and inspects what is on disk
 * afterwards. The tests cover the contents, modes and links of a good archive, paths and links
 * that lead out of the target folder, and the bounds on bytes, entries, depth, inodes and
 * compression ratio. Disk state is checked after refusals too, because a false result alone does
 * not show that nothing was written where it should not be. The target folder is made before
 * unpacking.
 */
#include "updater/ZipUnpacker.h"

#include "TestZip.h"
#include "support/TestBundles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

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
  EXPECT_EQ(readFile(dir + "/out/Brimlet.app/Contents/Resources/stamp"), "new");
  // The link's target is relative to the folder holding the link: Resources/stamp from Contents is
  // Contents/Resources/stamp, so reading through it gives the same text.
  EXPECT_EQ(readFile(dir + "/out/Brimlet.app/Contents/stamp"), "new");
  EXPECT_TRUE(fs::is_symlink(dir + "/out/Brimlet.app/Contents/stamp"));
  auto perms = fs::status(dir + "/out/Brimlet.app/Contents/bin/brimlet").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

// Under a umask that takes nothing away, an archive's group and other
// write bits, and the folders made on an entry's way, would stay open.
TEST(ZipUnpacker, EveryFileAndFolderGetsTheModeOfAnInstall) {
  std::string dir = freshFolder("unzip-modes");
  ASSERT_TRUE(writeZip(dir + "/a.zip",
                       {{.name = "Brimlet.app/", .directory = true, .dirMode = 0777},
                        {.name = "Brimlet.app/Contents/bin/brimlet", .data = "#!/bin/sh\n", .mode = 0777},
                        {.name = "Brimlet.app/Contents/bin/helper", .data = "#!/bin/sh\n", .mode = 0700},
                        {.name = "Brimlet.app/Contents/Info.plist", .data = "<plist/>", .mode = 0666},
                        {.name = "Brimlet.app/Contents/Resources/shut", .data = "x", .mode = 0000},
                        {.name = "Brimlet.app/Contents/Resources/group-run", .data = "x", .mode = 0670},
                        {.name = "Brimlet.app/locked/", .directory = true, .dirMode = 0500},
                        {.name = "Brimlet.app/locked/inside", .data = "x", .mode = 0600},
                        {.name = "Brimlet.app/link", .linkTarget = "Contents/Info.plist"}}));
  fs::create_directories(dir + "/out");
  mode_t before = ::umask(0);
  // The umask belongs to the whole process. The result is kept and asserted only after the umask
  // is restored, since a failing ASSERT returns from the test at once.
  bool ok = ZipUnpacker::unpack(dir + "/a.zip", dir + "/out");
  ::umask(before);
  ASSERT_TRUE(ok);
  struct Case {
    const char* path;
    unsigned mode;
  };
  // Folders come out as 0755 whatever the archive says. A file gets 0755 if its owner may execute
  // it and 0644 otherwise: 0700 becomes 0755, while 0670 and 0000 become 0644. The folder stored
  // as 0500 must still receive the file inside it.
  const Case cases[] = {
      {"Brimlet.app", 0755},
      {"Brimlet.app/Contents", 0755},  // made on an entry's way
      {"Brimlet.app/Contents/bin", 0755},
      {"Brimlet.app/Contents/bin/brimlet", 0755},
      {"Brimlet.app/Contents/bin/helper", 0755},
      {"Brimlet.app/Contents/Info.plist", 0644},
      {"Brimlet.app/Contents/Resources", 0755},
      {"Brimlet.app/Contents/Resources/shut", 0644},
      {"Brimlet.app/Contents/Resources/group-run", 0644},  // its owner may not run it
      {"Brimlet.app/locked", 0755},
      {"Brimlet.app/locked/inside", 0644},
  };
  std::size_t seen = 0;
  for (auto it = fs::recursive_directory_iterator(dir + "/out"); it != fs::recursive_directory_iterator(); ++it) {
    // Links are left out because their own mode bits carry no meaning on Linux; the walk does not
    // descend through them either.
    if (it->is_symlink()) continue;
    ++seen;
    auto rel = it->path().lexically_relative(dir + "/out").string();
    SCOPED_TRACE(rel);
    struct stat st {};
    ASSERT_EQ(::lstat(it->path().c_str(), &st), 0);
    auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return rel == k.path; });
    ASSERT_NE(c, std::end(cases));
    // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits, so one of those left on
    // would fail the comparison too.
    EXPECT_EQ(st.st_mode & 07777, c->mode) << std::oct << (st.st_mode & 07777);
  }
  // The lookup above catches a path that is not in the table; this count catches a table row that
  // never appeared on disk.
  EXPECT_EQ(seen, std::size(cases));
  EXPECT_EQ(readFile(dir + "/out/Brimlet.app/link"), "<plist/>");
}

TEST(ZipUnpacker, RefusesEntriesThatLeaveTheFolder) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
  };
  // The link cases need resolving, not just reading. From p/q, "../.." is the target folder
  // itself, so "root/../evil" goes through that link and ends beside the target folder, although
  // as plain text it reads as p/q/evil. In the last case the link stays inside, but writing a file
  // through a link is refused all the same.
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
    // The target lies two levels down so that an escape such as "../evil" lands in sub, still
    // within the folder the snapshots cover.
    fs::create_directories(dir + "/sub/out");
    auto before = snapshot(dir);
    EXPECT_FALSE(ZipUnpacker::unpack(dir + "/a.zip", dir + "/sub/out"));
    // Nothing appeared outside the folder.
    auto after = snapshot(dir);
    // What a refused archive left inside the target is ignored; only paths outside it are
    // compared. The archive was written before the first snapshot, so it is in both.
    std::erase_if(after, [](auto& kv) { return kv.first.rfind("sub/out/", 0) == 0; });
    EXPECT_EQ(after, before);
  }
  // The absolute path lies outside the scratch folder, where the snapshots cannot see it.
  EXPECT_FALSE(fs::exists("/tmp/brimlet-unzip-evil"));
}

// Bytes that do not compress: a ratio near 1.
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  for (auto& c : out) {
    // A linear congruential step that relies on unsigned wrap-around. The top byte is used because
    // the low bits of such a generator repeat after short periods, which would compress. The same
    // seed gives the same bytes.
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// A path of n names, the first one given, the others "d".
std::string nested(int n, const std::string& first = "d") {
  std::string out = first;
  // Starts at 1 because the first name is already there: n = 3 gives "d/d/d". Callers append "/"
  // when they want a folder entry.
  for (int i = 1; i < n; ++i) out += "/d";
  return out;
}

struct Unpacked {
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
};

// Counts everything below the folder, but not the folder itself, and adds up the sizes of regular
// files.
Unpacked measure(const std::string& folder) {
  Unpacked u;
  for (auto& e : fs::recursive_directory_iterator(folder)) {
    ++u.entries;
    if (e.is_regular_file()) u.bytes += e.file_size();
  }
  return u;
}

TEST(ZipUnpacker, StopsAtTheFirstBoundPassed) {
  using Limits = ZipUnpacker::Limits;
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    Limits limits;
    bool lie = false;  // every entry claims 100 bytes
    bool unpacked;
  };
  auto files = [](int n) {
    std::vector<ZipEntry> e;
    // No entry is written for Brimlet.app itself, so unpacking n files makes n + 1 things on disk.
    for (int i = 0; i < n; ++i) e.push_back({.name = "Brimlet.app/f" + std::to_string(i), .data = "x"});
    return e;
  };
  const std::uint64_t MiB = 1 << 20;
  // Most bounds are tried at the limit and one past it. Two halves of a MiB fill maxBytes exactly,
  // and one more byte is refused. For inodes, a, a/b, a/b/c, a/b/d and the two files make 6, so a
  // limit of 6 passes and 5 fails. The p and q paths are only two entries but would make 24
  // folders, over the limit of 20. Cases with empty limits run against the defaults.
  const std::vector<Case> cases = {
      {"as many entries as allowed", files(10), {.maxEntries = 10}, false, true},
      {"one entry more", files(11), {.maxEntries = 10}, false, false},
      {"as many bytes as allowed",
       {{.name = "a", .data = noise(MiB / 2, 1)}, {.name = "b", .data = noise(MiB / 2, 2)}},
       {.maxBytes = MiB},
       false,
       true},
      {"one byte more",
       {{.name = "a", .data = noise(MiB / 2, 1)}, {.name = "b", .data = noise(MiB / 2 + 1, 2)}},
       {.maxBytes = MiB},
       false,
       false},
      {"more bytes than allowed, sizes hidden",
       {{.name = "b", .data = noise(4 * MiB, 2)}},
       {.maxBytes = MiB},
       true,
       false},
      {"a thousand to one", {{.name = "zeros", .zeros = 64 * MiB}}, {}, false, false},
      {"as deep as allowed", {{.name = nested(16), .data = "x"}}, {.maxDepth = 16}, false, true},
      {"one name deeper", {{.name = nested(17), .data = "x"}}, {.maxDepth = 16}, false, false},
      {"folders deep enough to exhaust descriptors", {{.name = nested(5'000) + "/", .directory = true}}, {}, false,
       false},
      {"as many inodes as allowed, folders on the way included",
       {{.name = "a/b/c/f1", .data = "x"}, {.name = "a/b/d/f2", .data = "x"}},
       {.maxInodes = 6},
       false,
       true},
      {"one inode more", {{.name = "a/b/c/f1", .data = "x"}, {.name = "a/b/d/f2", .data = "x"}}, {.maxInodes = 5}, false,
       false},
      {"few entries of nested names making many folders",
       {{.name = nested(12, "p") + "/", .directory = true}, {.name = nested(12, "q") + "/", .directory = true}},
       {.maxInodes = 20},
       false,
       false},
      {"a thousand to one, sizes hidden", {{.name = "zeros", .zeros = 64 * MiB}}, {}, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = freshFolder("unzip-bounds-" + std::to_string(n++));
    std::string zip = dir + "/a.zip";
    ASSERT_TRUE(writeZip(zip, c.entries));
    // The sizes are rewritten after the archive is complete, so the data stays whole and only the
    // claim is false. A bound checked against claimed sizes alone would let these cases through.
    if (c.lie) {
      ASSERT_TRUE(claimSize(zip, 100));
    }
    fs::create_directories(dir + "/out");
    EXPECT_EQ(ZipUnpacker::unpack(zip, dir + "/out", c.limits), c.unpacked);
    // Never more on disk than the bounds allow, whatever the archive says.
    auto u = measure(dir + "/out");
    // The ratio bound is taken over the size of the whole archive file, and the smaller of the two
    // byte bounds applies. This holds for refused archives as well, whose partial output may still
    // be there.
    std::uint64_t byRatio = fs::file_size(zip) * c.limits.maxRatio;
    EXPECT_LE(u.bytes, std::min(c.limits.maxBytes, byRatio));
    // With ten files allowed, the ten and their Brimlet.app folder make 11, hence the one extra.
    EXPECT_LE(u.entries, c.limits.maxEntries + 1) << "the entries and their top folder";
    EXPECT_LE(u.entries, c.limits.maxInodes) << "every file, folder and link made";
  }
}

TEST(ZipUnpacker, RefusesWhatIsNotAZipArchive) {
  std::string dir = freshFolder("unzip-junk");
  writeText(dir + "/a.zip", "not a zip");
  // Both a file that is not an archive and a path with no file must give false.
  EXPECT_FALSE(ZipUnpacker::unpack(dir + "/a.zip", dir));
  EXPECT_FALSE(ZipUnpacker::unpack(dir + "/missing.zip", dir));
}

}  // namespace
}  // namespace brim

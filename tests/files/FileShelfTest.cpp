/*
 * Checks what a shelf of files leaves in the settings store and what the next launch makes of it.
 * URLs go in and absolute paths are saved, newest first; a new shelf turns the paths back into
 * URLs and skips files that have gone. Loading does not write, so a missing file stays in the
 * store until the next change saves the list in memory. The tests imitate a launch by opening a
 * new store and shelf on the same directory, after the block that holds the earlier pair has
 * closed.
 */
#include "files/FileShelf.h"

#include "base/UserDefaults.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace brim;

namespace {

// The three names need encoding in different ways: a space becomes %20, é becomes the two bytes
// %C3%A9, and a percent sign becomes %25.
struct FileShelfStore : ::testing::Test {
  test::Scratch scratch;
  std::string config = scratch / "config";
  std::string a = scratch.write("files/rapport final.pdf", "a");
  std::string b = scratch.write("files/été.txt", "b");
  std::string c = scratch.write("files/100%.txt", "c");
  // Their URLs as a file manager writes them.
  std::string aURL = "file://" + scratch.path().string() + "/files/rapport%20final.pdf";
  std::string bURL = "file://" + scratch.path().string() + "/files/%C3%A9t%C3%A9.txt";
  std::string cURL = "file://" + scratch.path().string() + "/files/100%25.txt";

  // What another launch reads from the file.
  std::optional<std::vector<std::string>> stored() const { return UserDefaults(config).stringArray(FileShelf::kKey); }
};

}  // namespace

TEST_F(FileShelfStore, AddKeepsThePathsNewestFirstForTheNextLaunch) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> adds;
    // No value differs from an empty list: when no file was accepted, the key must not be written
    // at all.
    std::optional<std::vector<std::string>> paths;  // none: nothing saved
  };
  const std::vector<Case> cases{
      {"one drop of two files", {{aURL, bURL}}, std::vector{a, b}},
      {"a later drop goes in front", {{aURL}, {bURL, cURL}}, std::vector{b, c, a}},
      {"a file dropped again moves to the front", {{aURL, bURL}, {bURL}}, std::vector{b, a}},
      {"web links are not files", {{"https://example.com/x.pdf"}}, std::nullopt},
      {"web links among files", {{"https://example.com/x.pdf", cURL}}, std::vector{c}},
      {"another machine's file has no path here", {{aURL}, {"file://elsewhere/etc/hosts"}}, std::vector{a}},
      {"localhost is this machine", {{"file://localhost" + b}}, std::vector{b}},
  };
  // From here c is the case and hides the fixture's file of that name; the table above was built
  // with the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty store, or it would load the list of the one before.
    std::filesystem::remove_all(config);
    {
      UserDefaults store(config);
      FileShelf shelf(store);
      for (const auto& urls : c.adds) shelf.add(urls);
    }
    EXPECT_EQ(stored(), c.paths);
  }
}

TEST_F(FileShelfStore, ANewShelfLoadsTheFilesThatStillExistWithoutWritingBack) {
  const std::string gone = scratch.write("files/gone.txt", "g");
  {
    UserDefaults store(config);
    FileShelf shelf(store);
    // The file to be removed stands second, so the check below also shows that the others keep
    // their order when it is skipped.
    shelf.add({cURL, "file://" + gone, aURL, bURL});
  }
  std::filesystem::remove(gone);
  UserDefaults store(config);
  FileShelf shelf(store);
  EXPECT_EQ(*shelf.items, (std::vector<std::string>{cURL, aURL, bURL}));
  EXPECT_EQ(*shelf.selected, std::nullopt);
  EXPECT_EQ(stored(), (std::vector<std::string>{c, gone, a, b}));

  // The next change saves the shelf as it now is.
  shelf.remove(aURL);
  // The one write drops two entries: the file just removed, and the missing one that loading had
  // left in the store.
  EXPECT_EQ(stored(), (std::vector<std::string>{c, b}));
}

TEST_F(FileShelfStore, StoredEntriesThatNameNoFileAreLeftOut) {
  {
    UserDefaults store(config);
    // The empty entry and the relative path are skipped, though the latter ends like a real file's
    // path; the file and the folder are kept.
    store.set(FileShelf::kKey, std::vector<std::string>{"", "files/été.txt", b, scratch / "files"});
  }
  UserDefaults store(config);
  FileShelf shelf(store);
  // A folder the user parked exists as well as a file does.
  EXPECT_EQ(*shelf.items, (std::vector<std::string>{bURL, "file://" + scratch.path().string() + "/files"}));
}

namespace brim {
namespace {

namespace fs = std::filesystem;

struct FileShelfTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so this must be an array of its own and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/brimlet-shelf-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::create_directories(dir / "config");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string file(const std::string& name) {
    fs::path p = dir / name;
    std::ofstream(p) << "x";
    return p.string();
  }
  // Encodes nothing, so an accented path stays raw in the URL.
  static std::string url(const std::string& path) { return "file://" + path; }
};

TEST_F(FileShelfTest, KeepsTheShelfAcrossLaunchesAsPathsLessTheFilesThatAreGone) {
  std::string a = file("a.txt"), b = file("été 1.png"), c = file("c.pdf");
  {
    UserDefaults defaults((dir / "config").string());
    FileShelf shelf(defaults);
    EXPECT_TRUE(shelf.items->empty());
    shelf.add({url(a)});
    // The same file as b, in percent form. The later add goes in front as a group, which gives b,
    // c, a.
    shelf.add({"file://" + (dir / "%C3%A9t%C3%A9%201.png").string(), url(c)});
    EXPECT_EQ(*defaults.stringArray(FileShelf::kKey), (std::vector<std::string>{b, c, a}));
  }
  fs::remove(c);
  UserDefaults reread((dir / "config").string());
  FileShelf shelf(reread);
  ASSERT_EQ(shelf.items->size(), 2u);
  // One side is percent-encoded and the other raw, so both are put in standard form before they
  // are compared.
  EXPECT_EQ(FileShelf::standardFileURL(shelf.items->at(0)), FileShelf::standardFileURL(url(b)));
  EXPECT_EQ(shelf.items->at(1), url(a));
  EXPECT_EQ(*shelf.selected, std::nullopt);  // never kept
  // Loading writes nothing back: the missing file stays stored until a change.
  EXPECT_EQ(reread.stringArray(FileShelf::kKey)->size(), 3u);
  shelf.remove(url(a));
  // c had already gone from disk and a is removed here, so b alone is saved.
  EXPECT_EQ(*reread.stringArray(FileShelf::kKey), (std::vector<std::string>{b}));
}

TEST_F(FileShelfTest, AddKeepsFileURLsInStandardFormNewestFirstAtMostThirty) {
  UserDefaults defaults((dir / "config").string());
  defaults.setWritesToMemoryOnly(true);
  FileShelf shelf(defaults);
  std::string a = file("a"), b = file("b");
  shelf.add({"https://example.org/x", "not a url"});
  EXPECT_TRUE(shelf.items->empty());
  // sub does not exist; the ".." is resolved in the URL itself, giving the same form as url(a).
  shelf.add({"file://" + dir.string() + "/sub/../a"});
  EXPECT_EQ(*shelf.selected, url(a));
  shelf.add({url(a), url(b)});
  EXPECT_EQ(*shelf.selected, std::nullopt);  // two files: none of them is selected
  // The dotted form is recognised as the file already in front, so no second entry appears, and as
  // a single file it is selected again.
  shelf.add({"file://" + dir.string() + "/sub/../a"});
  EXPECT_EQ(*shelf.items, (std::vector<std::string>{url(a), url(b)}));
  EXPECT_EQ(*shelf.selected, url(a));
  // None of these files exists: add() does not look at the disk. Forty adds of one file each leave
  // f39 down to f10.
  for (int i = 0; i < 40; ++i) shelf.add({url(dir.string() + "/f" + std::to_string(i))});
  ASSERT_EQ(shelf.items->size(), FileShelf::kCapacity);
  EXPECT_EQ(shelf.items->front(), url(dir.string() + "/f39"));
  // The last single add had selected f39, so removing it must clear the selection too.
  shelf.remove(url(dir.string() + "/f39"));
  EXPECT_EQ(*shelf.selected, std::nullopt);
}

}  // namespace
}  // namespace brim

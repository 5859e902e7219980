#include "files/FileShelf.h"

#include "base/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brim {
namespace {

namespace fs = std::filesystem;

struct FileShelfTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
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
  static std::string url(const std::string& path) { return "file://" + path; }
};

TEST_F(FileShelfTest, KeepsTheShelfAcrossLaunchesAsPathsLessTheFilesThatAreGone) {
  std::string a = file("a.txt"), b = file("été 1.png"), c = file("c.pdf");
  {
    UserDefaults defaults((dir / "config").string());
    FileShelf shelf(defaults);
    EXPECT_TRUE(shelf.items->empty());
    shelf.add({url(a)});
    shelf.add({"file://" + (dir / "%C3%A9t%C3%A9%201.png").string(), url(c)});
    EXPECT_EQ(*defaults.stringArray(FileShelf::kKey), (std::vector<std::string>{b, c, a}));
  }
  fs::remove(c);
  UserDefaults reread((dir / "config").string());
  FileShelf shelf(reread);
  ASSERT_EQ(shelf.items->size(), 2u);
  EXPECT_EQ(FileShelf::standardFileURL(shelf.items->at(0)), FileShelf::standardFileURL(url(b)));
  EXPECT_EQ(shelf.items->at(1), url(a));
  EXPECT_EQ(*shelf.selected, std::nullopt);  // never kept
  // Loading writes nothing back: the missing file stays stored until a change.
  EXPECT_EQ(reread.stringArray(FileShelf::kKey)->size(), 3u);
  shelf.remove(url(a));
  EXPECT_EQ(*reread.stringArray(FileShelf::kKey), (std::vector<std::string>{b}));
}

TEST_F(FileShelfTest, AddKeepsFileURLsInStandardFormNewestFirstAtMostThirty) {
  UserDefaults defaults((dir / "config").string());
  defaults.setWritesToMemoryOnly(true);
  FileShelf shelf(defaults);
  std::string a = file("a"), b = file("b");
  shelf.add({"https://example.org/x", "not a url"});
  EXPECT_TRUE(shelf.items->empty());
  shelf.add({url(a), url(b)});
  EXPECT_EQ(*shelf.selected, std::nullopt);  // only a single file is selected
  shelf.add({"file://" + dir.string() + "/sub/../a"});
  EXPECT_EQ(*shelf.items, (std::vector<std::string>{url(a), url(b)}));
  EXPECT_EQ(*shelf.selected, url(a));
  for (int i = 0; i < 40; ++i) shelf.add({url(dir.string() + "/f" + std::to_string(i))});
  ASSERT_EQ(shelf.items->size(), FileShelf::kCapacity);
  EXPECT_EQ(shelf.items->front(), url(dir.string() + "/f39"));
  shelf.remove(url(dir.string() + "/f39"));
  EXPECT_EQ(*shelf.selected, std::nullopt);
}

}  // namespace
}  // namespace brim

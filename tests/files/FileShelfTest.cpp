#include "files/FileShelf.h"

#include "base/UserDefaults.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace brim;

namespace {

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(config);
    {
      UserDefaults store(config);
      FileShelf shelf(&store);
      for (const auto& urls : c.adds) shelf.add(urls);
    }
    EXPECT_EQ(stored(), c.paths);
  }
}

TEST_F(FileShelfStore, ANewShelfLoadsTheFilesThatStillExistWithoutWritingBack) {
  const std::string gone = scratch.write("files/gone.txt", "g");
  {
    UserDefaults store(config);
    FileShelf shelf(&store);
    shelf.add({cURL, "file://" + gone, aURL, bURL});
  }
  std::filesystem::remove(gone);
  UserDefaults store(config);
  FileShelf shelf(&store);
  EXPECT_EQ(*shelf.items, (std::vector<std::string>{cURL, aURL, bURL}));
  EXPECT_EQ(*shelf.selected, std::nullopt);
  EXPECT_EQ(stored(), (std::vector<std::string>{c, gone, a, b}));

  // The next change saves the shelf as it now is.
  shelf.remove(aURL);
  EXPECT_EQ(stored(), (std::vector<std::string>{c, b}));
}

TEST_F(FileShelfStore, StoredEntriesThatNameNoFileAreLeftOut) {
  {
    UserDefaults store(config);
    store.set(FileShelf::kKey, std::vector<std::string>{"", "files/été.txt", b, scratch / "files"});
  }
  UserDefaults store(config);
  FileShelf shelf(&store);
  // A folder the user parked exists as well as a file does.
  EXPECT_EQ(*shelf.items, (std::vector<std::string>{bURL, "file://" + scratch.path().string() + "/files"}));
}

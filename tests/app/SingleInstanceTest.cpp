/*
 * Checks how a starting copy chooses between leaving and replacing the copies already running, and
 * how an app bundle is located and its property list read. The choice is tested on plain values
 * first, then as the line of text built from it, then end to end through a fake registry whose
 * copies point at bundles written to a temporary folder. The end-to-end tests pass a wait callback
 * that only counts, so they take no real waiting time. The bundle tests finish with the program
 * this build produced.
 */
#include "app/SingleInstance.h"

#include "updater/Bundle.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>

using namespace brim;
namespace fs = std::filesystem;

// Version parts have to compare as numbers: 1.0.9 must quit before 1.0.17, though a text
// comparison would rank 9 above 1 and let it stay. A single newer or unreadable copy is enough to
// quit, whatever the others are.
TEST(SingleInstance, DecisionTable) {
  using O = SingleInstance::Other;
  struct Case {
    const char* name;
    const char* own;
    // Breaks the tie between equal versions: with 1.0.17 on both sides the holder stays and the
    // other quits. It does not outweigh a newer or unreadable copy.
    bool holdsName;
    std::vector<O> others;
    bool proceed;
    std::vector<std::string> toQuit;
  };
  const Case cases[] = {
      {"alone", "1.0.17", true, {}, true, {}},
      {"newer replaces older", "1.0.18", false, {{"a", "1.0.17"}}, true, {"a"}},
      {"older quits", "1.0.9", false, {{"a", "1.0.17"}}, false, {}},
      {"equal, queued: quits", "1.0.17", false, {{"a", "1.0.17"}}, false, {}},
      {"equal, holding the name: stays", "1.0.17", true, {{"a", "1.0.17"}}, true, {}},
      {"unreadable other counts as not older", "1.0.18", true, {{"a", std::nullopt}}, false, {}},
      {"newer than one, older than another", "1.0.18", true, {{"a", "1.0.17"}, {"b", "1.0.19"}}, false, {}},
      {"equal and older, holding the name", "1.0.18", true, {{"a", "1.0.18"}, {"b", "1.0.1"}}, true, {"b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = SingleInstance::decide(c.own, c.holdsName, c.others);
    EXPECT_EQ(d.proceed, c.proceed);
    // The list matters only to a copy that goes on; what it holds for one that leaves is not
    // pinned here.
    if (c.proceed) {
      EXPECT_EQ(d.toQuit, c.toQuit);
    }
  }
}

TEST(SingleInstance, OneLineSaysWhetherThisCopyLeavesOrReplaces) {
  using O = SingleInstance::Other;
  struct Case {
    const char* name;
    const char* own;
    bool holdsName;
    std::vector<O> others;
    std::optional<std::string> line;
  };
  // A leaving copy names just one other, the newest (1.0.19 rather than 1.0.17), while a replacing
  // copy lists those it replaces in the order given.
  const Case cases[] = {
      {"alone", "1.0.17", true, {}, std::nullopt},
      {"equal, holding the name", "1.0.17", true, {{"a", "1.0.17"}}, std::nullopt},
      {"older quits", "1.0.9", false, {{"a", "1.0.17"}},
       "Brimlet 1.0.9: a copy is already running (version 1.0.17); leaving it and quitting."},
      {"the newer of two others is named", "1.0.18", true, {{"a", "1.0.17"}, {"b", "1.0.19"}},
       "Brimlet 1.0.18: a copy is already running (version 1.0.19); leaving it and quitting."},
      {"unreadable other", "1.0.18", true, {{"a", std::nullopt}},
       "Brimlet 1.0.18: a copy is already running (unknown version); leaving it and quitting."},
      {"newer replaces older", "1.0.18", false, {{"a", "1.0.17"}, {"b", "1.0.2"}},
       "Brimlet 1.0.18: replacing the older running copy (version 1.0.17, version 1.0.2)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = SingleInstance::decide(c.own, c.holdsName, c.others);
    EXPECT_EQ(SingleInstance::report(d, c.own, c.others), c.line);
  }
}

namespace {
// The version is part of the folder name, so bundles of different versions can share one dir;
// writing the same version again overwrites the first.
std::string makeBundle(const std::string& dir, const std::string& version, bool binary = false) {
  std::string bundle = dir + "/Brimlet " + version + ".app";
  fs::create_directories(bundle + "/Contents");
  plist_t dict = plist_new_dict();
  // The dictionary takes ownership of each node set in it, so freeing the dictionary alone
  // releases them all.
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.kavenor.brimlet"));
  plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string(version.c_str()));
  char* out = nullptr;
  uint32_t len = 0;
  if (binary)
    plist_to_bin(dict, &out, &len);
  else
    plist_to_xml(dict, &out, &len);
  // The temporary stream closes at the end of this statement, so the list is complete on disk
  // before the path is returned.
  std::ofstream(bundle + "/Contents/Info.plist", std::ios::binary).write(out, len);
  free(out);
  plist_free(dict);
  return bundle;
}
}  // namespace

TEST(SingleInstance, NewerCopyAsksTheOthersToQuitThenEndsThem) {
  std::string dir = ::testing::TempDir() + "single-instance";
  fs::remove_all(dir);
  FakeInstanceRegistry reg;
  reg.primary = false;
  // One list is XML and the other binary, so both forms have to be read for the two copies to
  // count as older.
  reg.copies = {{"old", makeBundle(dir, "1.0.17")}, {"stubborn", makeBundle(dir, "1.0.16", true)}};
  reg.running = {"old", "stubborn"};
  double waited = 0;
  bool goesOn = SingleInstance::apply(reg, "com.kavenor.brimlet", dir + "/me.app", "1.0.18", [&](double s) {
    waited += s;
    // Leaves during the wait, so it must not appear among the terminated, though it was asked to
    // quit like the other.
    if (waited >= 0.25) std::erase(reg.running, "old");  // the polite one leaves
  });
  EXPECT_TRUE(goesOn);
  EXPECT_EQ(reg.quitRequests, (std::vector<std::string>{"old", "stubborn"}));
  EXPECT_EQ(reg.terminated, (std::vector<std::string>{"stubborn"}));
  // The stubborn copy uses up the whole grace period of about 3 seconds. The tolerance leaves the
  // length of a single wait open, as long as the total stays within 0.11.
  EXPECT_NEAR(waited, 3.0, 0.11);
}

TEST(SingleInstance, OlderOrUnreadableOthersMakeThisCopyQuit) {
  std::string dir = ::testing::TempDir() + "single-instance-2";
  fs::remove_all(dir);
  FakeInstanceRegistry reg;
  reg.copies = {{"a", makeBundle(dir, "1.0.17")}};
  int loops = 0;
  EXPECT_FALSE(SingleInstance::apply(reg, "id", "/me", "1.0.9", [&](double) { ++loops; }));
  reg.copies = {{"a", dir + "/missing.app"}};
  EXPECT_FALSE(SingleInstance::apply(reg, "id", "/me", "1.0.18", [&](double) { ++loops; }));
  // A copy whose path could not be asked because it already left does not count.
  reg.copies = {{"gone", std::nullopt}};
  EXPECT_TRUE(SingleInstance::apply(reg, "id", "/me", "1.0.18", [&](double) { ++loops; }));
  // The path is unknown as in the case before, but this copy is still running, so it counts as an
  // unreadable version and stops the start.
  reg.running = {"silent"};
  reg.copies = {{"silent", std::nullopt}};
  EXPECT_FALSE(SingleInstance::apply(reg, "id", "/me", "1.0.18", [&](double) { ++loops; }));
  // None of the four calls waits or asks anyone to quit: three leave at once, and the one that
  // goes on has nobody to replace.
  EXPECT_EQ(loops, 0);
  EXPECT_TRUE(reg.quitRequests.empty());
}

TEST(Bundle, LayoutAndPropertyList) {
  struct Case {
    const char* exe;
    std::optional<std::string> bundle;
  };
  const Case cases[] = {
      {"/opt/Brimlet.app/Contents/bin/brimlet", "/opt/Brimlet.app"},
      {"/home/u/Applications/B r.app/Contents/bin/brimlet", "/home/u/Applications/B r.app"},
      {"/usr/bin/brimlet", std::nullopt},
      {"/opt/Brimlet/Contents/bin/brimlet", std::nullopt},
      {"brimlet", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    EXPECT_EQ(Bundle::bundleOf(c.exe), c.bundle);
  }
  std::string dir = ::testing::TempDir() + "bundle-read";
  fs::remove_all(dir);
  auto xml = Bundle::read(makeBundle(dir, "1.0.18"));
  ASSERT_TRUE(xml);
  EXPECT_EQ(xml->version, std::optional<std::string>("1.0.18"));
  EXPECT_EQ(xml->identifier, std::optional<std::string>("com.kavenor.brimlet"));
  auto bin = Bundle::read(makeBundle(dir, "2.0", true));
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->version, std::optional<std::string>("2.0"));
  EXPECT_FALSE(Bundle::read(dir + "/none.app"));
  fs::create_directories(dir + "/arr.app/Contents");
  // Well-formed, but its top level is an array, so there are no keys to look up and the read must
  // fail as it does for a missing bundle.
  std::ofstream(dir + "/arr.app/Contents/Info.plist") << "<plist><array/></plist>";
  EXPECT_FALSE(Bundle::read(dir + "/arr.app"));
}

TEST(Bundle, TheBuiltProgramSitsInItsBundle) {
  auto bundle = Bundle::bundleOf(brim::paths::kBrimlet);
  ASSERT_TRUE(bundle);
  auto info = Bundle::read(*bundle);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->identifier, std::optional<std::string>("com.kavenor.brimlet"));
  // Has to change together with the version the build writes into the bundle.
  EXPECT_EQ(info->version, std::optional<std::string>("1.0.17"));
}

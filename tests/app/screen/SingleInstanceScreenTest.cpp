#include "ScreenFixture.h"
#include "support/BuildPaths.h"

#include <filesystem>
#include <fstream>

using namespace brim::test;
namespace fs = std::filesystem;

namespace {

// A copy of the built program in a bundle of its own, with its own version.
std::string makeCopy(const std::string& name, const std::string& version) {
  std::string bundle = testFolder() + "/copies/" + name + "/Brimlet.app";
  fs::create_directories(bundle + "/Contents/bin");
  fs::copy_file(brim::paths::kBrimlet, bundle + "/Contents/bin/brimlet");
  std::ofstream(bundle + "/Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      << "<key>CFBundleIdentifier</key><string>com.kavenor.brimlet</string>"
      << "<key>CFBundleShortVersionString</key><string>" << version << "</string></dict></plist>\n";
  return bundle + "/Contents/bin/brimlet";
}

int copiesOnTheBus() {
  std::string out = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListQueuedOwners",
                         "com.kavenor.brimlet"});
  int n = 0;
  for (std::size_t i = out.find("':"); i != std::string::npos; i = out.find("':", i + 1)) ++n;
  return n;
}

}  // namespace

using SingleInstanceOnScreen = ScreenFixture;

// The waits are long: a copy under the sanitizers on a loaded machine may
// take many seconds to start, and each wait ends as soon as its state shows.
TEST_F(SingleInstanceOnScreen, NewerReplacesOlderAndOlderQuits) {
  Program v17(makeCopy("a", "1.0.17"), env());
  ASSERT_TRUE(eventually([] { return copiesOnTheBus() == 1; }));

  Program v9(makeCopy("b", "1.0.9"), env());
  EXPECT_TRUE(v9.exited(kPeerWait));
  EXPECT_TRUE(v17.alive());

  Program v18(makeCopy("c", "1.0.18"), env());
  EXPECT_TRUE(v17.exited(kPeerWait));
  EXPECT_TRUE(v18.alive());
  EXPECT_TRUE(eventually([] { return copiesOnTheBus() == 1; }));
}

TEST_F(SingleInstanceOnScreen, TwoEqualCopiesStartedTogetherLeaveOne) {
  std::string a = makeCopy("d", "1.0.17"), b = makeCopy("e", "1.0.17");
  Program first(a, env()), second(b, env());
  EXPECT_TRUE(eventually([&] { return first.alive() != second.alive(); }));
  // The one left stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_NE(first.alive(), second.alive());
  EXPECT_EQ(copiesOnTheBus(), 1);
}

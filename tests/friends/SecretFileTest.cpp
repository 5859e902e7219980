// The home token without a Secret Service: the private file beside the settings.
#include "base/ManualQueue.h"
#include "friends/FriendBridge.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace brim {
namespace {

const std::string kToken = "jeton-en-fichier-0123456789";

TEST(SecretFile, WithoutABusTheTokenMovesIntoAPrivateFile) {
  test::Scratch scratch;
  // No session bus at all.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (scratch / "pas-de-bus")).c_str(), 1);
  // The queue comes before its scope object, so it is destroyed after it and outlives everything
  // that posts to it.
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  UserDefaults defaults(scratch / "settings");
  // The token has to be in the settings before the bridge is created, because creating the bridge
  // is what starts the move.
  defaults.set("VeyTavoliFoyer", kToken);
  auto store = DesktopSecretStore::create(defaults.folder());
  auto bridge = FriendBridge::create({defaults, store, nullptr, ""});
  // The settings key disappearing is the signal that the move has ended, so the file can be
  // examined below without a second wait.
  ASSERT_TRUE(queue.runUntil([&] { return !defaults.string("VeyTavoliFoyer").has_value(); }));
  EXPECT_EQ(bridge->tavoliFoyer.get(), kToken);
  struct stat st {};
  ASSERT_EQ(stat(store->filePath().c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner and nothing for group
  // or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::stringstream s;
  s << std::ifstream(store->filePath()).rdbuf();
  EXPECT_EQ(s.str(), kToken);
  for (const auto& e : std::filesystem::directory_iterator(defaults.folder()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << "a temporary file stayed";

  // A token the dispatcher forgets leaves the file.
  std::optional<bool> cleared;
  // The answer arrives through the queue; the optional tells "not answered yet" from an answer of
  // false.
  store->clear([&](bool ok) { cleared = ok; });
  ASSERT_TRUE(queue.runUntil([&] { return cleared.has_value(); }));
  EXPECT_TRUE(*cleared);
  EXPECT_FALSE(std::filesystem::exists(store->filePath()));
  bridge.reset();
  queue.runPending();
}

}  // namespace
}  // namespace brim

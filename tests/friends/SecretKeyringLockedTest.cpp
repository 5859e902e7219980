// The home token where the keyring cannot take it without asking the user:
// a locked default collection, or none at all. Each test has a daemon of
// its own on its own private bus.
#include "KeyringDaemon.h"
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

const std::string kPassword = "mot-de-passe";
const std::string kFileToken = "jeton-du-fichier-0123456789";

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SecretKeyringLockedTest : public ::testing::Test {
 protected:
  ~SecretKeyringLockedTest() override {
    bridge.reset();
    queue.runPending();
  }
  std::shared_ptr<DesktopSecretStore> makeStore() {
    std::filesystem::create_directories(defaults.folder());
    return DesktopSecretStore::create(defaults.folder());
  }
  void start(std::shared_ptr<DesktopSecretStore> store) {
    bridge = FriendBridge::create({defaults, store, nullptr, ""});
    ASSERT_TRUE(queue.runUntil([&] { return bridge->foyerLoaded(); }));
  }
  // Starts over a new store that finds no token, then takes a partner's,
  // which lands in the file.
  void acceptIntoTheFile(std::shared_ptr<DesktopSecretStore>& store) {
    store = makeStore();
    start(store);
    EXPECT_EQ(bridge->tavoliFoyer.get(), std::nullopt);
    bridge->acceptPartner({"demande", "Léa", "777777", true, kFileToken, true});
    ASSERT_TRUE(queue.runUntil([&] { return std::filesystem::exists(store->filePath()); }));
    EXPECT_EQ(readAll(store->filePath()), kFileToken);
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  test::Scratch scratch;
  UserDefaults defaults{scratch / "settings"};
  std::shared_ptr<FriendBridge> bridge;
};

TEST_F(SecretKeyringLockedTest, TheFileTokenIsUsedAtOnceAndMovesInAfterAnUnlock) {
  test::KeyringDaemon daemon(kPassword);
  ASSERT_TRUE(daemon.ready()) << "gnome-keyring-daemon did not start";
  ASSERT_NE(daemon.defaultCollection(), "/");
  ASSERT_TRUE(daemon.lockDefault());
  auto store = makeStore();
  std::ofstream(store->filePath()) << kFileToken;

  start(store);
  EXPECT_EQ(bridge->tavoliFoyer.get(), kFileToken);
  EXPECT_TRUE(std::filesystem::exists(store->filePath())) << "kept there while the keyring is locked";

  // The user unlocks the keyring: the token moves in, the file goes.
  ASSERT_TRUE(daemon.unlockDefault(kPassword));
  ASSERT_TRUE(queue.runUntil([&] { return !std::filesystem::exists(store->filePath()); }));
  EXPECT_EQ(test::KeyringDaemon::secretTool(), kFileToken);
  EXPECT_EQ(bridge->tavoliFoyer.get(), kFileToken);
}

TEST_F(SecretKeyringLockedTest, ATokenStoredWhileLockedGoesToTheFile) {
  test::KeyringDaemon daemon(kPassword);
  ASSERT_TRUE(daemon.ready()) << "gnome-keyring-daemon did not start";
  ASSERT_TRUE(daemon.lockDefault());
  std::shared_ptr<DesktopSecretStore> store;
  ASSERT_NO_FATAL_FAILURE(acceptIntoTheFile(store));
  struct stat st{};
  ASSERT_EQ(stat(store->filePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A partner's token on a keyring without a default collection: the file
// takes it, and no collection is created (that would ask for a password).
TEST_F(SecretKeyringLockedTest, WithoutADefaultCollectionNothingIsCreatedAndTheFileKeepsTheToken) {
  test::KeyringDaemon daemon(std::nullopt);
  ASSERT_TRUE(daemon.ready()) << "gnome-keyring-daemon did not start";
  ASSERT_EQ(daemon.defaultCollection(), "/");
  auto before = daemon.collections();
  std::shared_ptr<DesktopSecretStore> store;
  ASSERT_NO_FATAL_FAILURE(acceptIntoTheFile(store));
  EXPECT_EQ(daemon.defaultCollection(), "/");
  EXPECT_EQ(daemon.collections(), before);

  // The next start reads it back from the file.
  bridge.reset();
  start(makeStore());
  EXPECT_EQ(bridge->tavoliFoyer.get(), kFileToken);
}

}  // namespace
}  // namespace brim

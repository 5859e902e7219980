// The home token in a real Secret Service: gnome-keyring, unlocked, on the
// private session bus this test runs under.
#include "KeyringDaemon.h"
#include "base/ManualQueue.h"
#include "friends/FriendBridge.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brim {
namespace {

const std::string kToken = "jeton-du-trousseau-0123456789";

// One keyring daemon for the whole test program: libsecret keeps its
// connection to the service for the life of the process.
class SecretKeyringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { daemon_ = std::make_unique<test::KeyringDaemon>(std::string("mot-de-passe")); }
  static void TearDownTestSuite() { daemon_.reset(); }
  void SetUp() override { ASSERT_TRUE(daemon_ && daemon_->ready()) << "gnome-keyring-daemon did not start"; }
  static std::optional<std::string> secretTool() { return test::KeyringDaemon::secretTool(); }
  void TearDown() override {
    bridge.reset();
    queue.runPending();
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  test::Scratch scratch;
  static inline std::unique_ptr<test::KeyringDaemon> daemon_;
  std::shared_ptr<FriendBridge> bridge;
};

TEST_F(SecretKeyringTest, TheOldKeyMovesIntoTheKeyring) {
  UserDefaults defaults(scratch / "settings");
  defaults.set("VeyTavoliFoyer", kToken);
  auto store = DesktopSecretStore::create(defaults.folder());
  bridge = FriendBridge::create({defaults, store, nullptr, ""});
  ASSERT_TRUE(queue.runUntil([&] { return !defaults.string("VeyTavoliFoyer").has_value(); }));
  EXPECT_EQ(bridge->tavoliFoyer.get(), kToken);
  EXPECT_EQ(secretTool(), kToken);
  EXPECT_FALSE(std::filesystem::exists(store->filePath()));

  // The next start reads it back from the keyring.
  bridge = FriendBridge::create({defaults, store, nullptr, ""});
  ASSERT_TRUE(queue.runUntil([&] { return bridge->foyerLoaded(); }));
  EXPECT_EQ(bridge->tavoliFoyer.get(), kToken);
}

TEST_F(SecretKeyringTest, ATokenLeftInTheFileMovesInOnceTheServiceExists) {
  test::Scratch settings;
  auto store = DesktopSecretStore::create(settings.path().string());
  std::optional<bool> emptied;
  store->clear([&](bool ok) { emptied = ok; });
  ASSERT_TRUE(queue.runUntil([&] { return emptied.has_value(); }));
  ASSERT_EQ(secretTool(), std::nullopt);
  std::ofstream(store->filePath()) << kToken;
  std::optional<SecretStore::Lookup> got;
  store->lookup([&](SecretStore::Lookup l) { got = l; });
  ASSERT_TRUE(queue.runUntil([&] { return got.has_value(); }));
  EXPECT_EQ(got->status, SecretStore::Status::ok);
  EXPECT_EQ(got->secret, kToken);
  EXPECT_EQ(secretTool(), kToken);
  ASSERT_TRUE(queue.runUntil([&] { return !std::filesystem::exists(store->filePath()); }));

  // Clearing removes the item.
  std::optional<bool> cleared;
  store->clear([&](bool ok) { cleared = ok; });
  ASSERT_TRUE(queue.runUntil([&] { return cleared.has_value(); }));
  EXPECT_TRUE(*cleared);
  EXPECT_EQ(secretTool(), std::nullopt);
}

}  // namespace
}  // namespace brim

// The home token in a real Secret Service: gnome-keyring, unlocked, on the
// private session bus this test runs under.
#include "base/ManualQueue.h"
#include "friends/FriendBridge.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace brim {
namespace {

const std::string kToken = "jeton-du-trousseau-0123456789";

// What secret-tool prints for the item, or none when it finds nothing.
std::optional<std::string> secretTool() {
  FILE* p = popen("secret-tool lookup service brimlet account tavoliFoyer 2>/dev/null", "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int rc = pclose(p);
  if (rc != 0) return std::nullopt;
  return out;
}

// One keyring daemon for the whole test program: libsecret keeps its
// connection to the service for the life of the process.
class SecretKeyringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startDaemon(); }
  static void TearDownTestSuite() {
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
      daemon_ = -1;
    }
  }
  void SetUp() override { ASSERT_TRUE(ready_) << "gnome-keyring-daemon did not start"; }
  static void startDaemon() {
    static test::Scratch home;
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "runs under dbus-run-session";
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string prog = "gnome-keyring-daemon", a1 = "--foreground", a2 = "--unlock", a3 = "--components=secrets";
    char* argv[] = {prog.data(), a1.data(), a2.data(), a3.data(), nullptr};
    ASSERT_EQ(posix_spawnp(&daemon_, "gnome-keyring-daemon", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    ASSERT_EQ(write(in[1], "mot-de-passe", 12), 12);
    close(in[1]);
    // Ready once it owns the Secret Service name.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    bool owned = false;
    for (int i = 0; i < 200 && !owned; ++i) {
      GVariant* v = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      gboolean b = FALSE;
      if (v) {
        g_variant_get(v, "(b)", &b);
        g_variant_unref(v);
      }
      owned = b;
      if (!owned) usleep(50'000);
    }
    g_object_unref(bus);
    ready_ = owned;
  }
  void TearDown() override {
    bridge.reset();
    queue.runPending();
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  test::Scratch scratch;
  static inline pid_t daemon_ = -1;
  static inline bool ready_ = false;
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

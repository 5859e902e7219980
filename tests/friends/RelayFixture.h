#pragma once
// Friends channels against a real Socket.IO 4 relay (node, socket.io from
// npm) on 127.0.0.1: the relay process and the fixture.
#include "base/ManualQueue.h"
#include "friends/FriendBridge.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace brim {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The relay process, stopped by pid.
class Relay {
 public:
  Relay(const test::Scratch& dir, std::vector<std::string> env) : dir_(dir), env_(std::move(env)) {}
  ~Relay() { stop(); }

  // Starts on port (0: any), returns the port once it listens.
  int start(int port = 0) {
    log_ = dir_ / ("relay-" + std::to_string(++runs_) + ".log");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const auto& v : env_) env.push_back(v);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string node = "node", script = std::string(BRIMLET_RELAY_DIR) + "/relay.js", p = std::to_string(port);
    char* argv[] = {node.data(), script.data(), p.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      auto lines = this->lines();
      if (!lines.empty() && lines[0].contains("port")) return port_ = lines[0]["port"].get<int>();
      usleep(20'000);
    }
    return 0;
  }
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // The log of the current run, one JSON object a line.
  std::vector<Json> lines() const {
    std::vector<Json> out;
    std::stringstream s(readAll(log_));
    for (std::string l; std::getline(s, l);) {
      auto v = Json::parse(l, nullptr, false);
      if (!v.is_discarded()) out.push_back(v);
    }
    return out;
  }
  bool logged(const std::function<bool(const Json&)>& pred) const {
    for (const auto& l : lines())
      if (pred(l)) return true;
    return false;
  }
  int port() const { return port_; }

 private:
  const test::Scratch& dir_;
  std::vector<std::string> env_;
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
  int runs_ = 0;
};

class RelayEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(std::string(BRIMLET_RELAY_DIR) + "/node_modules/socket.io"))
        << "run npm ci in " << BRIMLET_RELAY_DIR << " (scripts/test.sh does)";
  }
  void TearDown() override {
    bridges.clear();
    queue.runPending();
  }

  // Real time on the virtual clock: the loop runs and the clock follows the
  // wall clock, so the bridge's timers (liveness, back-off) run as they would.
  bool runFor(const std::function<bool()>& pred, double seconds) {
    auto start = Clock::now();
    auto last = start;
    while (true) {
      if (pred()) return true;
      queue.runUntil(pred, Seconds{0.02});
      auto now = Clock::now();
      queue.advance(std::chrono::duration<double>(now - last));
      last = now;
      if (std::chrono::duration<double>(now - start).count() > seconds) return pred();
    }
  }

  std::shared_ptr<FriendBridge> bridge(const std::string& dropURL, std::optional<std::string> ca = std::nullopt) {
    settings.push_back(std::make_unique<UserDefaults>(scratch / ("settings-" + std::to_string(settings.size()))));
    bridges.push_back(FriendBridge::create({*settings.back(), std::make_shared<FakeSecretStore>(), sockets, dropURL, ca}));
    return bridges.back();
  }

  // Two channels that are friends, both online.
  void befriend(FriendBridge& a, FriendBridge& b) {
    a.saveName("Ana");
    b.saveName("Bob");
    ASSERT_TRUE(runFor([&] { return *a.online && *b.online; }, 20));
    a.sendFriendRequest(*b.myCode);
    ASSERT_TRUE(runFor([&] { return !b.incomingRequests->empty() && a.status.get().has_value(); }, 10));
    EXPECT_EQ(a.status.get(), "Demande envoyée");
    EXPECT_EQ(notices, (std::vector<std::string>{"Ana veut être ton ami"}));
    b.accept((*b.incomingRequests)[0]);
    ASSERT_TRUE(runFor([&] { return !a.friends->empty(); }, 10));
    EXPECT_EQ(*a.friends, (std::vector<FriendBridge::Friend>{{"Bob", *b.myCode}}));
    EXPECT_EQ(*b.friends, (std::vector<FriendBridge::Friend>{{"Ana", *a.myCode}}));
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  test::Scratch scratch;
  std::shared_ptr<SoupWebSocketFactory> sockets = std::make_shared<SoupWebSocketFactory>();
  std::vector<std::unique_ptr<UserDefaults>> settings;
  std::vector<std::shared_ptr<FriendBridge>> bridges;
  std::vector<std::string> notices;
};

}  // namespace brim

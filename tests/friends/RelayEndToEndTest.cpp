// Two friends channels against a real Socket.IO 4 relay (node, socket.io
// from npm) on 127.0.0.1, over ws and over wss with a test authority.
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
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string readAll(const std::string& path) {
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

TEST_F(RelayEndToEndTest, FriendsOverWsThenALostRelayAndItsReturn) {
  Relay relay(scratch, {"RELAY_HOLD=555555"});
  const int port = relay.start();
  ASSERT_GT(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto a = bridge(url), b = bridge(url);
  b->onNotice = [this](const std::string& t) { notices.push_back(t); };
  befriend(*a, *b);
  EXPECT_TRUE(relay.logged([](const Json& l) { return l.value("type", "") == "friend_accept"; }));

  // A tap to a partner nobody listens for: false, and kept.
  a->tavoli = FriendBridge::Friend{"Zoé", "999999"};
  std::optional<bool> tap;
  a->sendTavoliLove([&](bool ok) { tap = ok; });
  ASSERT_TRUE(runFor([&] { return tap.has_value(); }, 10));
  EXPECT_FALSE(*tap);
  EXPECT_TRUE(settings[0]->date("VeyTavoliLoveWaiting").has_value());

  // A send the relay holds is answered false as soon as the relay goes.
  std::optional<bool> held;
  a->sendCastRequest("555555", "C1");
  a->tavoli = FriendBridge::Friend{"Zoé", "555555"};
  a->sendTavoliLove([&](bool ok) { held = ok; });
  ASSERT_TRUE(runFor([&] { return relay.logged([](const Json& l) { return l.value("to", "") == "555555"; }); }, 10));
  auto stoppedAt = Clock::now();
  relay.stop();
  ASSERT_TRUE(runFor([&] { return !*a->online && held.has_value(); }, 5));
  EXPECT_FALSE(*held);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - stoppedAt).count(), 5.0) << "not by the 6 s limit";

  // Back again on the same port: reconnected within the back-off, and the
  // kept tap goes out after the hello.
  a->tavoli = FriendBridge::Friend{"Zoé", "999999"};
  ASSERT_EQ(relay.start(port), port);
  ASSERT_TRUE(runFor([&] { return *a->online && *b->online; }, 15));
  ASSERT_TRUE(runFor([&] { return relay.logged([](const Json& l) { return l.value("type", "") == "notch_love"; }); }, 10));
  auto lines = relay.lines();
  std::vector<std::string> toZoe;
  for (const auto& l : lines)
    if (l.value("to", "") == "999999") toZoe.push_back(l.value("type", ""));
  EXPECT_EQ(toZoe, (std::vector<std::string>{"notch_hello", "notch_love"}));
}

TEST_F(RelayEndToEndTest, AStoppedRelayIsDroppedByTheLivenessTimer) {
  Relay relay(scratch, {"RELAY_PING_INTERVAL=1000", "RELAY_PING_TIMEOUT=1000"});
  const int port = relay.start();
  ASSERT_GT(port, 0);
  auto a = bridge("http://127.0.0.1:" + std::to_string(port));
  a->saveName("Ana");
  ASSERT_TRUE(runFor([&] { return *a->online; }, 20));
  relay.signal(SIGSTOP);
  auto stoppedAt = Clock::now();
  ASSERT_TRUE(runFor([&] { return !*a->online; }, 10));
  double took = std::chrono::duration<double>(Clock::now() - stoppedAt).count();
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 4.0) << "ping interval + timeout is 2 s";
  relay.signal(SIGCONT);
  ASSERT_TRUE(runFor([&] { return *a->online; }, 20));
}

TEST_F(RelayEndToEndTest, FriendsOverWssWithATestAuthority) {
  // A test authority and a certificate for 127.0.0.1 signed by it.
  auto sh = [&](const std::string& cmd) { return std::system(("cd " + scratch.path().string() + " && " + cmd + " >/dev/null 2>&1").c_str()); };
  ASSERT_EQ(sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=BrimletTestCA -keyout ca.key -out ca.pem"), 0);
  scratch.write("ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  ASSERT_EQ(sh("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout relay.key -out relay.csr"), 0);
  ASSERT_EQ(sh("openssl x509 -req -in relay.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out relay.pem"), 0);
  Relay relay(scratch, {"RELAY_CERT=" + (scratch / "relay.pem"), "RELAY_KEY=" + (scratch / "relay.key")});
  const int port = relay.start();
  ASSERT_GT(port, 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(port);

  // Without the authority the relay is not trusted.
  auto stranger = bridge(url);
  stranger->saveName("Eve");
  runFor([] { return false; }, 1.5);
  EXPECT_FALSE(*stranger->online);
  EXPECT_FALSE(relay.logged([](const Json& l) { return l.value("event", "") == "connection"; }));
  bridges.clear();

  auto a = bridge(url, scratch / "ca.pem"), b = bridge(url, scratch / "ca.pem");
  b->onNotice = [this](const std::string& t) { notices.push_back(t); };
  befriend(*a, *b);
}

}  // namespace
}  // namespace brim

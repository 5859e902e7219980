#pragma once
// Friends channels against a real Socket.IO 4 relay (node, socket.io from
// npm) on 127.0.0.1: the relay process and the fixture.
#include "base/ManualQueue.h"
#include "friends/FriendBridge.h"
#include "support/NodeServer.h"
#include "support/Scratch.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace brim {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The relay process, stopped by pid.
class Relay : public test::NodeServer {
 public:
  Relay(const test::Scratch& dir, std::vector<std::string> env)
      : NodeServer(dir, std::string(brim::paths::kRelayDir) + "/relay.js", std::move(env), "relay") {}
};

class RelayEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(std::string(brim::paths::kRelayDir) + "/node_modules/socket.io"))
        << "run npm ci in " << brim::paths::kRelayDir << " (scripts/test.sh does)";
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
  void befriend(const Relay& relay, FriendBridge& a, FriendBridge& b) {
    a.saveName("Ana");
    b.saveName("Bob");
    ASSERT_TRUE(runFor([&] { return *a.online && *b.online; }, 20));
    // Online is the relay's welcome; the codes each listens on follow it, and
    // a request sent before the relay has read the friend's is not delivered.
    auto listening = [&](const std::string& code) {
      return relay.logged([&](const nlohmann::json& l) {
        return l.value("event", "") == "friend-listen" && l.value("code", "") == code;
      });
    };
    ASSERT_TRUE(runFor([&] { return listening(*a.myCode) && listening(*b.myCode); }, 30));
    // The sender's text stays 4 s: on a loaded machine the request can reach
    // the friend after it went, so the first text shown is kept here.
    std::optional<std::string> told;
    auto sub = a.status.observe([&](const std::optional<std::string>& text) {
      if (text && !told) told = text;
    });
    a.sendFriendRequest(*b.myCode);
    ASSERT_TRUE(runFor([&] { return !b.incomingRequests->empty() && told.has_value(); }, 30))
        << "sender told " << told.value_or("nothing") << ", " << b.incomingRequests->size()
        << " request(s) in, online " << *a.online << "/" << *b.online;
    EXPECT_EQ(told, "Demande envoyée");
    EXPECT_EQ(notices, (std::vector<std::string>{"Ana veut être ton ami"}));
    b.accept((*b.incomingRequests)[0]);
    ASSERT_TRUE(runFor([&] { return !a.friends->empty(); }, 30));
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

#pragma once
// A FriendBridge over the scripted websocket and the secret store double, in
// virtual time.
#include "base/ManualQueue.h"
#include "friends/FriendBridge.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Json.h"

namespace brim::test {

class FriendFixture : public ::testing::Test {
 protected:
  FriendFixture() { defaults = std::make_unique<UserDefaults>(scratch.path().string()); }
  ~FriendFixture() override {
    bridge.reset();
    queue.runPending();
  }

  std::shared_ptr<FriendBridge> make(const std::string& dropURL = "https://drop.test") {
    bridge = FriendBridge::create({*defaults, secrets, sockets, dropURL});
    bridge->onNotice = [this](const std::string& t) { notices.push_back(t); };
    bridge->onTavoli = [this](const std::string& t) { tavoliCalls.push_back(t); };
    bridge->onNuveloMaj = [this](const std::string& t) { majCalls.push_back(t); };
    queue.runPending();
    return bridge;
  }
  // Named, connected and acknowledged; the frames sent so far are forgotten.
  void online(const std::string& open = R"({"sid":"s","pingInterval":25000,"pingTimeout":20000})") {
    if (bridge->myName->empty()) bridge->saveName("Noé");
    ws().open();
    ws().text("0" + open);
    ws().text("40{\"sid\":\"x\"}");
    ASSERT_TRUE(*bridge->online);
    ws().sent.clear();
  }
  ScriptedWebSocket& ws() { return sockets->last(); }
  // The JSON of the events the client sent ("42" frames), with their ack ids.
  struct Event {
    std::int64_t ack = -1;
    nlohmann::json args;
  };
  std::vector<Event> events() {
    std::vector<Event> out;
    for (const auto& t : ws().texts()) {
      if (t.rfind("42", 0) != 0) continue;
      std::size_t i = 2;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
      Event e;
      if (i > 2) e.ack = std::stoll(t.substr(2, i - 2));
      e.args = nlohmann::json::parse(t.substr(i));
      out.push_back(e);
    }
    return out;
  }
  // The friend messages sent, in order: {"to", "msg"} objects.
  std::vector<nlohmann::json> messages() {
    std::vector<nlohmann::json> out;
    for (const auto& e : events())
      if (e.args[0] == "friend-send") out.push_back(e.args[1]);
    return out;
  }
  // A friend message arriving from the relay.
  void deliver(const nlohmann::json& msg) { ws().text("42" + nlohmann::json::array({"friend-msg", msg}).dump()); }
  void ack(std::int64_t id, const std::string& body = "[true]") { ws().text("43" + std::to_string(id) + body); }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  Scratch scratch;
  std::unique_ptr<UserDefaults> defaults;
  std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
  std::shared_ptr<ScriptedWebSocketFactory> sockets = std::make_shared<ScriptedWebSocketFactory>();
  std::shared_ptr<FriendBridge> bridge;
  std::vector<std::string> notices, tavoliCalls, majCalls;
};

}  // namespace brim::test

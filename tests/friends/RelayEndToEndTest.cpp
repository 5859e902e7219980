// Two friends channels against a real Socket.IO relay over ws.
#include "RelayFixture.h"
#include "support/BuildPaths.h"

#include <cstdio>
#include <fstream>

namespace brim {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

TEST_F(RelayEndToEndTest, FriendsOverWsThenALostRelayAndItsReturn) {
  Relay relay(scratch, {"RELAY_HOLD=555555"});
  const int port = relay.start();
  ASSERT_GT(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto a = bridge(url), b = bridge(url);
  b->onNotice = [this](const std::string& t) { notices.push_back(t); };
  befriend(relay, *a, *b);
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

// kB of a /proc/self/status line ("VmRSS", "VmHWM").
long statusKB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

TEST_F(RelayEndToEndTest, AHugeMessageFromAHostileRelayIsDroppedUnbufferedHoweverItIsFramed) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  // It announces maxPayload 1e9, then sends one 200 MiB message: in one
  // frame, or in 512 KiB frames that are each under the frame cap.
  const std::vector<Case> cases = {
      {"one frame", {}},
      {"512 KiB fragments", {"HOSTILE_FRAGMENT_BYTES=" + std::to_string(512 * 1024)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::NodeServer relay(scratch, std::string(brim::paths::kRelayDir) + "/hostile.js", c.env, "hostile");
    const int port = relay.start();
    ASSERT_GT(port, 0);
    auto a = bridge("http://127.0.0.1:" + std::to_string(port));
    // The peak resident size starts again from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = statusKB("VmHWM");
    ASSERT_GT(before, 0);
    int drops = 0;
    // Falls from online to offline, watched from the start: a loaded machine
    // can read the welcome and the huge message in one turn of the loop, so
    // the first online may be over before a wait for it sees it.
    auto watch = a->online.observe([&](const bool& on) { drops += !on && *a->online; });
    a->saveName("Ana");
    auto hugeFrame = [](const Json& l) { return l.value("event", "") == "huge-frame"; };
    auto log = [&] {
      std::string all;
      for (const auto& l : relay.lines()) all += l.dump() + "\n";
      return all;
    };
    ASSERT_TRUE(runFor([&] { return drops > 0; }, 30)) << log();
    // Back through the usual back-off.
    ASSERT_TRUE(runFor([&] { return *a->online && relay.logged(hugeFrame); }, 10)) << log();
    EXPECT_EQ(drops, 1);
    long grown = statusKB("VmHWM") - before;
    EXPECT_LT(grown, 20 * 1024) << "kB more at the peak";
    std::printf("%s: %ld kB more at the peak\n", c.name, grown);
    for (const auto& l : relay.lines())
      if (hugeFrame(l)) {
        EXPECT_EQ(l.value("how", ""), "client-gone");
        EXPECT_LT(l.value("sent", 0.0), 100.0 * 1024 * 1024) << "the client stopped reading";
      }
    EXPECT_TRUE(
        relay.logged([](const Json& l) { return l.value("event", "") == "connection" && l.value("n", 0) == 2; }));
    bridges.clear();
    queue.runPending();
  }
}

}  // namespace
}  // namespace brim

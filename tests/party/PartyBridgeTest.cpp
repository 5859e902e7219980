#include "party/PartyBridge.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

TEST(PartyBridge, LoadsItsHiddenPageAndBecomesIdleOnReady) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWebViewFactory views;
  PartyBridge bridge({}, views, "https://party.example.org");
  FakeWebView& page = *views.made.at(0);
  EXPECT_EQ(page.loads, (std::vector<std::string>{"https://party.example.org/brimlet-party-bridge.html"}));
  EXPECT_FALSE(page.config.mediaPlaysWithoutUserAction);
  EXPECT_EQ(*bridge.phase, PartyBridge::Phase::loading);
  EXPECT_TRUE(page.post("veyParty", R"({"type":"ready"})"));
  EXPECT_EQ(*bridge.phase, PartyBridge::Phase::loading);  // handled on a later turn
  queue.runPending();
  EXPECT_EQ(*bridge.phase, PartyBridge::Phase::idle);
}

TEST(PartyBridge, HostAndJoinPublishOnALaterTurnAndJoinOnceReady) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWebViewFactory views;
  PartyBridge bridge({}, views, "https://party.example.org");
  FakeWebView& page = *views.made.at(0);
  bridge.host();
  EXPECT_EQ(*bridge.code, "") << "published only after host() returned";
  queue.runPending();
  const std::string drawn = *bridge.code;
  ASSERT_EQ(drawn.size(), 6u);
  EXPECT_GE(std::stoi(drawn), 100000);
  EXPECT_EQ(*bridge.mode, "host");
  EXPECT_EQ(*bridge.phase, PartyBridge::Phase::hosting);
  EXPECT_TRUE(page.scripts().empty()) << "the page is not ready yet";

  // A join before ready replaces the kept host command.
  bridge.join("42\"); alert(1); (\"");
  queue.runPending();
  EXPECT_EQ(*bridge.code, "42\"); alert(1); (\"");
  EXPECT_EQ(*bridge.mode, "guest");
  EXPECT_EQ(*bridge.phase, PartyBridge::Phase::joining);
  page.post("veyParty", R"({"type":"ready"})");
  queue.runPending();
  EXPECT_EQ(page.scripts(), (std::vector<std::string>{R"(veyParty.join("42\"); alert(1); (\""))"}));
  EXPECT_EQ(*bridge.phase, PartyBridge::Phase::joining) << "ready leaves a room phase alone";
  bridge.join("123456");
  EXPECT_EQ(page.scripts().back(), R"(veyParty.join("123456"))");
}

TEST(PartyBridge, RoomCodesAreSixDigitsWithoutLeadingZero) {
  for (int i = 0; i < 2000; ++i) {
    auto c = PartyBridge::gen();
    ASSERT_EQ(c.size(), 6u) << c;
    ASSERT_NE(c[0], '0') << c;
    ASSERT_TRUE(std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << c;
  }
}

}  // namespace
}  // namespace brim

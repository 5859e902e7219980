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

}  // namespace
}  // namespace brim

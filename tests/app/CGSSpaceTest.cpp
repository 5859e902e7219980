/*
 * Checks how a space turns its lifetime and its window set into window server calls, over a fake
 * server that logs each call as text and gives the identifier 42. Construction sends create, level
 * and show; each assignment sends one remove and then one add; destruction sends hide and destroy.
 * The tests clear the log between steps so that each comparison covers one step only. The last
 * test runs the same class over the Linux server.
 */
#include "app/CGSSpace.h"

#include "platform/LinuxWindowServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace brim;

namespace {

// The number is only what the logged calls print. Membership goes by shared pointer, so two of
// these may carry the same number.
struct Window final : ServerWindow {
  explicit Window(WindowServer::WindowNumber n) : number(n) {}
  WindowServer::WindowNumber number;
  WindowServer::WindowNumber windowNumber() const override { return number; }
};

using Calls = std::vector<std::string>;

TEST(CGSSpace, CreatesAtItsLevelAndShowsThenHidesAndDestroysOnRelease) {
  struct Case {
    const char* name;
    std::optional<int> level;
    const char* levelCall;
  };
  const Case cases[] = {{"level omitted", std::nullopt, "level 42 0"}, {"level given", 2147483631, "level 42 2147483631"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindowServer server;
    {
      // Two constructors are covered here: leaving the level out must act as level 0, as the first
      // case's expected call shows.
      auto space = c.level ? std::make_unique<CGSSpace>(server, *c.level) : std::make_unique<CGSSpace>(server);
      EXPECT_EQ(space->identifier(), 42u);
      EXPECT_TRUE(space->windows().empty());
      EXPECT_EQ(server.calls, (Calls{"create flag 1", c.levelCall, "show [42]"}));
      server.calls.clear();
      space->setWindows({std::make_shared<Window>(5)});
      // Drops the remove and add of the assignment, so what is logged after the brace comes from
      // the destructor alone.
      server.calls.clear();
    }
    // The window still in it is not taken out first.
    EXPECT_EQ(server.calls, (Calls{"hide [42]", "destroy 42"}));
  }
}

TEST(CGSSpace, AssigningWindowsRemovesTheLeaversThenAddsTheNewcomers) {
  FakeWindowServer server;
  CGSSpace space(server, 3);
  auto a = std::make_shared<Window>(11), b = std::make_shared<Window>(12), c = std::make_shared<Window>(13);
  server.calls.clear();

  space.setWindows({a, b});
  ASSERT_EQ(server.calls.size(), 2u);
  EXPECT_EQ(server.calls[0], "remove [] from [42]");
  // The order of windows within one call is not fixed, so both orders pass.
  EXPECT_TRUE(server.calls[1] == "add [11,12] to [42]" || server.calls[1] == "add [12,11] to [42]") << server.calls[1];

  // The same set again: both calls, both empty.
  server.calls.clear();
  space.setWindows({a, b});
  EXPECT_EQ(server.calls, (Calls{"remove [] from [42]", "add [] to [42]"}));

  // One window replaced by another: the first goes out, then the second comes in.
  server.calls.clear();
  space.setWindows({a, c});
  EXPECT_EQ(server.calls, (Calls{"remove [12] from [42]", "add [13] to [42]"}));
  EXPECT_EQ(space.windows(), (CGSSpace::WindowSet{a, c}));

  // Windows count by identity: another window with the same number is another window.
  server.calls.clear();
  auto twin = std::make_shared<Window>(13);
  // The window c leaves and its twin enters, so 13 stands in both calls; a comparison by number
  // would have left both empty.
  space.setWindows({a, twin});
  EXPECT_EQ(server.calls, (Calls{"remove [13] from [42]", "add [13] to [42]"}));

  server.calls.clear();
  space.setWindows({});
  ASSERT_EQ(server.calls.size(), 2u);
  EXPECT_TRUE(server.calls[0] == "remove [11,13] from [42]" || server.calls[0] == "remove [13,11] from [42]");
  EXPECT_EQ(server.calls[1], "add [] to [42]");
}

TEST(CGSSpace, AsksForTheDefaultConnectionBeforeEveryCall) {
  FakeWindowServer server;
  {
    CGSSpace space(server);
    space.setWindows({std::make_shared<Window>(1)});
  }
  // create, level, show, remove, add, hide, destroy
  EXPECT_EQ(server.connectionsAsked, 7);
  for (const auto& call : server.calls) EXPECT_EQ(call.find("foreign"), std::string::npos) << call;
}

TEST(CGSSpace, RunsOverTheLinuxServerWhichHasNoSpaces) {
  LinuxWindowServer server;
  CGSSpace first(server), second(server, 5);
  EXPECT_NE(first.identifier(), second.identifier());
  auto w = std::make_shared<Window>(9);
  second.setWindows({w});
  EXPECT_EQ(second.windows(), (CGSSpace::WindowSet{w}));
}

}  // namespace

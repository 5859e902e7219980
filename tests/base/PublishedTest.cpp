/*
 * Checks how an observable value reports changes: observers run before the new value is stored,
 * and a sink also runs at once with the current one. Plain assignment notifies even when the value
 * stays the same, while setIfChanged does not. A subscription lasts as long as its token, so each
 * test holds the token in a local.
 */
#include "base/Published.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brim;

namespace {
// Each field is given its owner, which is how a change to count also fires the model's
// objectWillChange.
struct Model : ObservableObject {
  Published<int> count{this, 0};
  Published<std::string> name{this, "a"};
};
}  // namespace

TEST(Published, ObserverSeesTheOldValueWhenCalled) {
  Model m;
  std::vector<std::pair<int, int>> seen;  // (stored, incoming)
  auto sub = m.count.observe([&](const int& v) { seen.push_back({m.count.get(), v}); });
  m.count = 1;
  m.count = 1;  // unchanged, still notifies
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));
  EXPECT_EQ(m.count.get(), 1);
}

TEST(Published, SinkDeliversTheCurrentValueAtOnce) {
  Model m;
  m.name = "b";
  std::vector<std::string> seen;
  auto sub = m.name.sink([&](const std::string& v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<std::string>{"b"}));
  m.name = "c";
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
}

TEST(Published, DroppingTheTokenEndsTheSubscription) {
  Model m;
  int calls = 0;
  {
    auto sub = m.count.observe([&](const int&) { ++calls; });
    m.count = 5;
  }
  m.count = 6;
  EXPECT_EQ(calls, 1);
}

TEST(Published, SetIfChangedNotifiesOnlyOnChange) {
  Model m;
  int calls = 0, objectCalls = 0;
  auto sub = m.count.observe([&](const int&) { ++calls; });
  auto obj = m.objectWillChange.connect([&] { ++objectCalls; });
  EXPECT_FALSE(m.count.setIfChanged(0));
  EXPECT_TRUE(m.count.setIfChanged(3));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(objectCalls, 1);
}

TEST(Published, ObserverMayCancelItselfOrSubscribeWhileNotified) {
  Model m;
  std::vector<std::string> log;
  // Both tokens live outside the callback: a token local to it would end the late subscription as
  // soon as the callback returned.
  Subscription first, late;
  first = m.count.observe([&](const int& v) {
    log.push_back("first " + std::to_string(v));
    first.cancel();
    late = m.count.observe([&](const int& w) { log.push_back("late " + std::to_string(w)); });
  });
  // An observer added during a notification is not called for that same change, so "late 1" must
  // not appear.
  m.count = 1;
  m.count = 2;
  EXPECT_EQ(log, (std::vector<std::string>{"first 1", "late 2"}));
}

// The real loop's account of how late it runs its work: a check from outside
// tells a loop kept from running (load, a long turn) from work timed wrongly.
#include "base/GlibMainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace brim;

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

TEST(GlibMainQueue, LatenessIsHowLongDueWorkWaitedForTheLoop) {
  GlibMainQueue& q = GlibMainQueue::shared();
  while (GlibMainQueue::iterate(false)) {
  }
  EXPECT_FALSE(q.lateness()) << "outside any work";

  // The loop kept from running is played by blocking it: what is measured
  // here is that block, not a wait for something to happen.
  constexpr double kBlock = 0.5, kPeriod = 0.03, kBefore = 0.1;
  int firings = 0;
  std::optional<Seconds> firstLate, secondLate, postedLate, nestedLate, afterNested;
  Clock::time_point posted, postedAfter, postRan, back;
  Timer timer = q.every(Seconds(kPeriod), [&] {
    if (++firings > 1) {
      secondLate = q.lateness();
      return;
    }
    firstLate = q.lateness();
    std::this_thread::sleep_for(std::chrono::duration<double>(kBefore));
    posted = Clock::now();
    q.post([&] {
      postedLate = q.lateness();
      postRan = Clock::now();
      // Work run by a nested turn has its own lateness; ours comes back after.
      q.post([&] { nestedLate = q.lateness(); });
      while (!nestedLate) GlibMainQueue::iterate(true);
      back = Clock::now();
      afterNested = q.lateness();
    });
    postedAfter = Clock::now();
    // Meanwhile the next firing falls due, and the post waits.
    std::this_thread::sleep_for(std::chrono::duration<double>(kBlock));
  });
  const auto start = Clock::now();
  while (!(secondLate && afterNested) && since(start) < 120) GlibMainQueue::iterate(true);
  timer.cancel();

  ASSERT_TRUE(firstLate && secondLate && postedLate && nestedLate && afterNested);
  EXPECT_GE(firstLate->count(), 0);
  // The timer fell due one period after the first firing's turn began,
  // then waited out both blocks.
  EXPECT_GE(secondLate->count(), kBefore + kBlock - kPeriod);
  // The post waited out the block, and no longer than the test saw between
  // posting it and its run (each bound read on the side that makes it exact).
  auto secs = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  EXPECT_GE(postedLate->count(), kBlock);
  EXPECT_LE(postedLate->count(), secs(postRan - posted));
  // Back in the outer post: late by at least all that passed since it was
  // posted (the nested post, made a block later, would say far less).
  EXPECT_GE(afterNested->count(), secs(back - postedAfter));
  EXPECT_LT(nestedLate->count(), kBlock);
  EXPECT_FALSE(q.lateness());
}

// Polls of whole seconds that may wait a second share the loop's wake-ups:
// begun 0.3 s apart, a 1 s and a 2 s one still run in the same turn of the
// loop, each at its own pace.
TEST(GlibMainQueue, WholeSecondPollsThatMayWaitRunTogether) {
  GlibMainQueue& q = GlibMainQueue::shared();
  while (GlibMainQueue::iterate(false)) {
  }
  int turn = 0, ones = 0, twos = 0;
  std::vector<int> oneTurns, twoTurns;
  Timer one = q.every(Seconds(1), [&] { ++ones, oneTurns.push_back(turn); }, Seconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Timer two = q.every(Seconds(2), [&] { ++twos, twoTurns.push_back(turn); }, Seconds(1));
  const auto start = Clock::now();
  while (twos < 2 && since(start) < 120) {
    GlibMainQueue::iterate(true);
    ++turn;
  }
  one.cancel();
  two.cancel();
  ASSERT_EQ(twos, 2);
  EXPECT_GE(ones, 3);  // each at its own pace
  for (int t : twoTurns) EXPECT_EQ(std::count(oneTurns.begin(), oneTurns.end(), t), 1) << "turn " << t;
}

}  // namespace

namespace {

// An alarm on the real loop: it runs once per arming, never before the
// time it was armed for (to the clock's microsecond, not a rounded
// millisecond), a later arming replaces an earlier one, and its work may
// arm it again or destroy it.
TEST(GlibMainQueue, AnAlarmRunsOncePerArmingNeverEarly) {
  GlibMainQueue& q = GlibMainQueue::shared();
  while (GlibMainQueue::iterate(false)) {
  }
  std::vector<double> early;  // how far before its due time each run came (≤ 0)
  double due = 0;
  std::optional<Alarm> a;
  a = q.alarm([&] {
    early.push_back(due - q.now().count());
    if (early.size() == 3) {
      a.reset();
      return;
    }
    // Delays that a millisecond's rounding would cut short.
    due = q.now().count() + 0.0104;
    a->arm(Seconds(0.0104));
  });
  due = q.now().count() + 0.0204;
  a->arm(Seconds(5));
  a->arm(Seconds(0.0204));  // replaces the five seconds
  const auto start = Clock::now();
  while (a && since(start) < 120) GlibMainQueue::iterate(true);
  ASSERT_FALSE(a) << "the alarm ran " << early.size() << " times";
  ASSERT_EQ(early.size(), 3u);
  for (double e : early) EXPECT_LE(e, 0);

  // Disarmed, it runs no more.
  int ran = 0;
  Alarm b = q.alarm([&] { ++ran; });
  b.arm(Seconds(0.01));
  EXPECT_TRUE(b.armed());
  b.disarm();
  EXPECT_FALSE(b.armed());
  Alarm c = q.alarm([] {});
  c.arm(Seconds(0.05));
  while (c.armed() && since(start) < 120) GlibMainQueue::iterate(true);
  EXPECT_EQ(ran, 0);
}

}  // namespace

/*
 * Pins down how ManualQueue keeps time: nothing happens until a test runs it, and advance() then
 * runs posts, timers and alarms in order of their due times, with now() showing each one's own due
 * time. Timers and alarms are held through handles, so many tests turn on when a handle is
 * cancelled, replaced or destroyed. The rest covers installing the queue as the main one and
 * posting to it from other threads, where runUntil() waits in real time.
 */
#include "base/ManualQueue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace brim;
using namespace std::chrono_literals;

TEST(ManualQueue, TimersFireInTimeThenSchedulingOrder) {
  ManualQueue q;
  std::vector<std::string> log;
  // Due at the same moment as c, so the order in which they were scheduled decides: a runs first,
  // although b, scheduled between them, runs before both.
  auto a = q.after(2s, [&] { log.push_back("a@" + std::to_string(q.now().count())); });
  auto b = q.after(1s, [&] { log.push_back("b@" + std::to_string(q.now().count())); });
  auto c = q.after(2s, [&] { log.push_back("c@" + std::to_string(q.now().count())); });
  q.post([&] { log.push_back("post"); });
  q.advance(1.5s);
  EXPECT_EQ(log, (std::vector<std::string>{"post", "b@1.000000"}));
  EXPECT_DOUBLE_EQ(q.now().count(), 1.5);
  q.advance(10s);
  EXPECT_EQ(log, (std::vector<std::string>{"post", "b@1.000000", "a@2.000000", "c@2.000000"}));
  EXPECT_DOUBLE_EQ(q.now().count(), 11.5);
}

TEST(ManualQueue, CancelledTimerNeverFires) {
  ManualQueue q;
  int fired = 0;
  auto t = q.after(1s, [&] { ++fired; });
  auto u = q.after(1s, [&] { ++fired; });
  t.cancel();
  { auto dropped = std::move(u); }  // destroying the handle cancels too
  q.advance(5s);
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(t.active());
}

TEST(ManualQueue, DetachedTimerStillFires) {
  ManualQueue q;
  int fired = 0;
  // Without detach() the temporary handle would be destroyed at the end of this statement and
  // cancel the timer.
  q.after(1s, [&] { ++fired; }).detach();
  q.advance(1s);
  EXPECT_EQ(fired, 1);
}

TEST(ManualQueue, RepeatingTimerFiresAtEveryPeriodOfALongAdvance) {
  ManualQueue q;
  std::vector<double> at;
  auto t = q.every(0.5s, [&] { at.push_back(q.now().count()); });
  q.advance(2.2s);
  // The next firing would be at 2.5 s, past the end of the advance. Multiples of 0.5 are exact in
  // binary, so the doubles can be compared for equality.
  EXPECT_EQ(at, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
  t.cancel();
  q.advance(2s);
  EXPECT_EQ(at.size(), 4u);
}

TEST(ManualQueue, TimerScheduledFromACallbackRunsInTheSameAdvanceWhenDue) {
  ManualQueue q;
  std::vector<double> at;
  // Declared outside the callback because a handle local to it would cancel the new timer on
  // return. The inner second counts from the callback's own time, 1 s, so it fires at 2 s.
  Timer inner;
  auto outer = q.after(1s, [&] { inner = q.after(1s, [&] { at.push_back(q.now().count()); }); });
  q.advance(3s);
  EXPECT_EQ(at, (std::vector<double>{2.0}));
}

TEST(ManualQueue, RepeatingTimerCanCancelItself) {
  ManualQueue q;
  int n = 0;
  // Declared before it is assigned so that the callback can refer to the handle of its own timer.
  Timer t;
  t = q.every(1s, [&] {
    if (++n == 3) t.cancel();
  });
  q.advance(10s);
  EXPECT_EQ(n, 3);
}

TEST(ManualQueue, WallClockCanBeSetAndAdvances) {
  ManualQueue q;
  auto base = WallTime{} + std::chrono::seconds(1'700'000'000);
  q.setWallNow(base);
  q.advance(90s);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(q.wallNow() - base).count(), 90);
}

TEST(ManualQueue, ScopedInstallMakesItTheMainQueue) {
  ManualQueue q;
  {
    ScopedMainQueue scope(q);
    EXPECT_EQ(&MainQueue::main(), &q);
  }
  EXPECT_NE(&MainQueue::main(), &q);
}

// A worker hands its result to the main queue while a test ends and its
// queue goes: the post lands in the queue installed at that moment, never in
// one being destroyed (a job finishing as a fixture is torn down).
TEST(ManualQueue, AWorkersPostNeverReachesAQueueWhoseScopeHasEnded) {
  std::atomic<bool> stop{false};
  std::atomic<long> posts{0};
  // Asks for the main queue anew on each pass, since the one installed changes under it.
  std::thread worker([&] {
    while (!stop.load()) {
      MainQueue::main().post([] {});
      posts.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    auto q = std::make_unique<ManualQueue>();
    const long before = posts.load();
    {
      ScopedMainQueue scope(*q);
      // The worker is posting while the queue is installed.
      while (posts.load() < before + 2) std::this_thread::yield();
    }
    q.reset();
    // Posts made with no queue installed went to the GLib loop: run them.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  stop.store(true);
  worker.join();
  // The worker has stopped, so this clears its last posts from the GLib loop and leaves none to a
  // later test.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_GT(posts.load(), 4000);
}

TEST(ManualQueue, PostFromAnotherThreadIsRunByRunUntil) {
  // Needs no atomic: the other thread only posts, and the work itself runs on this thread, inside
  // runUntil().
  ManualQueue q;
  bool ran = false;
  std::thread t([&] { q.post([&] { ran = true; }); });
  EXPECT_TRUE(q.runUntil([&] { return ran; }));
  t.join();
}

TEST(ManualQueue, WorkRunsWhenDueSoItIsNeverLate) {
  ManualQueue q;
  std::vector<std::optional<Seconds>> seen;
  Timer t = q.every(Seconds(0.6), [&] { seen.push_back(q.lateness()); });
  q.post([&] {
    seen.push_back(q.lateness());
    q.post([&] { seen.push_back(q.lateness()); });
  });
  EXPECT_FALSE(q.lateness());
  // Firings fall at 0.6 and 1.2 s; the next, at 1.8 s, is out of reach.
  q.advance(Seconds(1.3));
  ASSERT_EQ(seen.size(), 4u);  // the post, its post, two firings
  for (const auto& late : seen) {
    ASSERT_TRUE(late);
    EXPECT_EQ(late->count(), 0);
  }
  EXPECT_FALSE(q.lateness());
}

TEST(ManualQueue, AnAlarmRunsOncePerArmingAndALaterArmingReplacesTheEarlier) {
  ManualQueue q;
  std::vector<double> at;
  Alarm a = q.alarm([&] { at.push_back(q.now().count()); });
  q.advance(5s);
  EXPECT_TRUE(at.empty()) << "made disarmed";
  a.arm(1s);
  a.arm(2s);  // replaces the first
  EXPECT_TRUE(a.armed());
  q.advance(5s);
  // The clock stood at 5 s when the alarm was armed for 2 s, hence 7; the replaced arming would
  // have given 6.
  EXPECT_EQ(at, (std::vector<double>{7.0}));
  EXPECT_FALSE(a.armed());
  a.arm(3s);
  q.advance(1s);
  // Now at 11 s with a run due at 13: the new arming brings it forward to 11.5, and nothing
  // happens at 13.
  a.arm(0.5s);  // earlier than the arming it replaces
  q.advance(5s);
  a.arm(1s);
  a.disarm();
  q.advance(5s);
  EXPECT_EQ(at, (std::vector<double>{7.0, 11.5}));
  EXPECT_EQ(q.timersMade(), 1);
  // Counts each call to arm(), including those replaced or disarmed, while all of them share the
  // one timer.
  EXPECT_EQ(q.alarmsArmed(), 5);
}

TEST(ManualQueue, AnAlarmsWorkMayArmItAgainOrDestroyIt) {
  ManualQueue q;
  std::vector<double> at;
  // An optional lets the alarm's own work destroy it through reset() while that work is running.
  std::optional<Alarm> a;
  a = q.alarm([&] {
    at.push_back(q.now().count());
    if (at.size() < 3)
      a->arm(1s);
    else
      a.reset();
  });
  a->arm(1s);
  q.advance(10s);
  EXPECT_EQ(at, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_FALSE(a);
  EXPECT_EQ(q.pendingCount(), 0u);
  EXPECT_EQ(q.timersMade(), 1);
}

TEST(ManualQueue, AnAlarmOutlivingItsQueueDoesNothing) {
  Alarm a;
  int ran = 0;
  {
    ManualQueue q;
    a = q.alarm([&] { ++ran; });
    a.arm(1s);
  }
  // The queue is already gone here, so arming has no effect and the alarm reports itself as not
  // armed.
  a.arm(1s);
  EXPECT_FALSE(a.armed());
  EXPECT_EQ(ran, 0);
}

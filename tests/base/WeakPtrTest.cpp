/*
 * Checks that callbacks bound through weakly run while their owner lives and do nothing once it is
 * gone, whether they come from a post, a timer or a worker thread. The callback tests install a
 * ManualQueue as the main queue and turn it by hand, so the owner can be destroyed at a chosen
 * point between posting and running. Results read after the owner's death are kept in locals
 * outside it. Builds without NDEBUG also check that use from another thread aborts.
 */
#include "base/WeakPtr.h"

#include "base/ManualQueue.h"
#include "base/Published.h"
#include "base/WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace brim;

namespace {

// Runs a stored callback when destroyed, as a member holding a pending
// callback (a watcher, a connection) may do while its owner goes.
struct FiresOnDestruction {
  std::function<void()> fn;
  ~FiresOnDestruction() {
    if (fn) fn();
  }
};

struct Owner {
  int hits = 0;
  FiresOnDestruction member;
  // Members are destroyed in reverse order, so the factory goes first and the callback in member
  // already finds no owner.
  WeakPtrFactory<Owner> weak_{this};  // last member
};

}  // namespace

TEST(WeakPtr, PostedCallbackRunsWhileTheOwnerLivesAndNotAfter) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  auto owner = std::make_unique<Owner>();
  int* hits = &owner->hits;

  queue.post(weakly(owner->weak_, [](Owner& o) { ++o.hits; }));
  queue.runPending();
  EXPECT_EQ(*hits, 1);

  bool ran = false;
  queue.post(weakly(owner->weak_, [&](Owner&) { ran = true; }));
  owner.reset();
  EXPECT_EQ(queue.runPending(), 1);  // the post did run, and found no owner
  EXPECT_FALSE(ran);
}

TEST(WeakPtr, TimerCallbackTakesArgumentsAndStopsWithTheOwner) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  auto owner = std::make_unique<Owner>();
  int calls = 0;
  std::function<void(int)> add = weakly(owner->weak_, [&calls](Owner& o, int n) {
    o.hits += n;
    ++calls;
  });
  // Two ticks add 2 each, giving 4; the next two seconds must leave calls at 2.
  Timer t = queue.every(Seconds{1}, [&] { add(2); });
  queue.advance(Seconds{2});
  EXPECT_EQ(owner->hits, 4);
  owner.reset();
  queue.advance(Seconds{2});
  EXPECT_EQ(calls, 2);
}

TEST(WeakPtr, MembersDestroyedAfterTheFactorySeeNoOwner) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::optional<bool> sawOwner;
  {
    Owner owner;
    WeakPtr<Owner> w = owner.weak_.get();
    owner.member.fn = [w, &sawOwner] { sawOwner = bool(w); };
  }
  ASSERT_TRUE(sawOwner.has_value());
  EXPECT_FALSE(*sawOwner);
}

TEST(WeakPtr, ResultFromAWorkQueueIsDroppedWhenTheOwnerDiedOnTheMainThread) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  WorkQueue work("test.weak");
  auto owner = std::make_unique<Owner>();

  // Holds the job back until the owner is gone, so the outcome doesn't depend on how the two
  // threads are timed.
  std::atomic<bool> release{false};
  std::atomic<bool> posted{false};
  bool delivered = false;
  work.async([w = owner->weak_.get(), &queue, &release, &posted, &delivered] {
    while (!release.load()) std::this_thread::yield();
    // The copy made on this thread is only read back on the main thread.
    queue.post(weakly(w, [&delivered](Owner&) { delivered = true; }));
    posted = true;
  });
  owner.reset();  // on the main thread, while the job still holds its copy
  release = true;
  // An empty queue alone could mean the job hasn't posted yet, so posted is awaited too. Setting
  // it is also the job's last use of these locals.
  ASSERT_TRUE(queue.runUntil([&] { return posted.load() && queue.pendingCount() == 0; }));
  EXPECT_FALSE(delivered);
}

TEST(WeakPtr, InvalidateDropsEarlierPointersOnly) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Owner owner;
  WeakPtr<Owner> before = owner.weak_.get();
  EXPECT_TRUE(owner.weak_.hasWeakPtrs());
  // Cuts off the earlier pointer while the owner stays alive; the factory can still hand out new
  // ones.
  owner.weak_.invalidate();
  EXPECT_FALSE(owner.weak_.hasWeakPtrs());
  WeakPtr<Owner> after = owner.weak_.get();
  EXPECT_EQ(before.get(), nullptr);
  EXPECT_EQ(after.get(), &owner);
  EXPECT_FALSE(WeakPtr<Owner>{});
}

#ifndef NDEBUG
TEST(WeakPtrDeathTest, ReadingOffTheMainThreadAborts) {
  // This style starts the test program afresh for the child process instead of carrying on from a
  // bare fork, which suits code that uses threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Owner owner;
  WeakPtr<Owner> w = owner.weak_.get();
  EXPECT_DEATH(std::thread([w] { (void)w.get(); }).join(), "another thread");
}

TEST(PublishedDeathTest, AssigningOffTheMainThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Published<int> value{0};
  EXPECT_DEATH(std::thread([&] { value = 1; }).join(), "another thread");
  Signal<int> signal;
  EXPECT_DEATH(std::thread([&] { signal.emit(1); }).join(), "another thread");
}
#endif

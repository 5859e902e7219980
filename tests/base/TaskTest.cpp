/*
 * Checks coroutine tasks that run as steps on the main queue: starting, sleeping, awaiting one
 * another, cancelling and waiting for a callback. Most tests install a ManualQueue, whose virtual
 * clock moves only when told, so the timing is exact and nothing really waits. Cancelling does not
 * destroy a task; it wakes the wait early, and the coroutine runs on to its normal end. The last
 * two tests use the real GLib queue and a forked process.
 */
#include "base/Task.h"

#include "base/GlibMainQueue.h"
#include "base/ManualQueue.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <string>
#include <vector>

using namespace brim;
using namespace std::chrono_literals;

namespace {

// Ignores what each sleep returns, so a cancelled task still goes round the loop, and with times
// at 0 it ends in its first step.
Task<int> sleepMany(int times, Seconds each) {
  for (int i = 0; i < times; ++i) co_await sleep(each);
  co_return times;
}

// Takes the task and the name by value so that they live in the coroutine's frame; the log is a
// bare pointer and must outlive the task.
Task<std::string> awaitOther(Task<int> other, std::string name, std::vector<std::string>* log) {
  int v = co_await other;
  log->push_back(name + " " + std::to_string(v));
  co_return name;
}

Task<void> sleepOnce(Seconds d, bool* completed, bool* resumed) {
  *completed = co_await sleep(d);
  *resumed = true;
}

Task<void> markRan(bool* ran) {
  *ran = true;
  co_return;
}

// The function given to the awaiter starts the wait: it hands out done, and returns what is to be
// called on cancel. That stop function completes the wait itself, with -1, so the coroutine still
// gets a value.
Task<int> callbackTask(std::function<void(int)>* doneOut, bool* stopped) {
  int v = co_await CallbackAwaiter<int>([doneOut, stopped](std::function<void(int)> done) {
    *doneOut = done;
    return std::function<void()>([stopped, done] {
      *stopped = true;
      done(-1);
    });
  });
  co_return v;
}

// Gives the flag back as its result, so a cancelled task still finishes with a value to read.
Task<bool> checkThenSleep() {
  bool c = co_await checkCancelled();
  co_return c;
}

}  // namespace

TEST(Task, StartingPostsTheFirstStep) {
  ManualQueue q;
  ScopedMainQueue scope(q);
  bool ran = false;
  auto t = markRan(&ran);
  EXPECT_FALSE(ran);
  q.runPending();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(t.done());
}

TEST(Task, FiftySleepsOfAHundredMillisecondsTakeExactlyFiveVirtualSeconds) {
  ManualQueue q;
  ScopedMainQueue scope(q);
  auto t = sleepMany(50, 0.1s);
  // Fifty waits of 0.1 s end at 5 s: at 4.999 s the last is still pending, and one more
  // millisecond must end it.
  q.advance(4.999s);
  EXPECT_FALSE(t.done());
  q.advance(0.001s);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(*t.result(), 50);
}

TEST(Task, ATaskAwaitedByTwoResumesBothInOrder) {
  ManualQueue q;
  ScopedMainQueue scope(q);
  std::vector<std::string> log;
  auto base = sleepMany(2, 1s);
  auto a = awaitOther(base, "a", &log);
  auto b = awaitOther(base, "b", &log);
  // The base task ends at 2 s, so 1.5 s falls inside its second sleep.
  q.advance(1.5s);
  EXPECT_TRUE(log.empty());
  q.advance(1s);
  EXPECT_EQ(log, (std::vector<std::string>{"a 2", "b 2"}));
  EXPECT_TRUE(a.done());
  EXPECT_EQ(*b.result(), "b");
}

TEST(Task, AwaitingAFinishedTaskDoesNotWait) {
  ManualQueue q;
  ScopedMainQueue scope(q);
  std::vector<std::string> log;
  auto base = sleepMany(0, 1s);
  q.runPending();
  ASSERT_TRUE(base.done());
  auto a = awaitOther(base, "a", &log);
  q.runPending();
  EXPECT_EQ(log, (std::vector<std::string>{"a 0"}));
}

TEST(Task, CancellingASleepingTaskResumesItAtOnce) {
  ManualQueue q;
  ScopedMainQueue scope(q);
  // Starts as true so that the false below can come only from the sleep.
  bool completed = true, resumed = false;
  auto t = sleepOnce(3600s, &completed, &resumed);
  q.runPending();
  EXPECT_FALSE(resumed);
  t.cancel();
  q.runPending();  // no virtual time passes
  EXPECT_TRUE(resumed);
  EXPECT_FALSE(completed);
  EXPECT_DOUBLE_EQ(q.now().count(), 0.0);
  EXPECT_TRUE(t.cancelled());
  EXPECT_EQ(q.pendingCount(), 0u);  // the hour-long timer is gone
}

TEST(Task, SleepInACancelledTaskDoesNotWait) {
  ManualQueue q;
  ScopedMainQueue scope(q);
  bool completed = true, resumed = false;
  auto t = sleepOnce(10s, &completed, &resumed);
  t.cancel();  // before its first step
  q.runPending();
  EXPECT_TRUE(resumed);
  EXPECT_FALSE(completed);
}

TEST(Task, CheckCancelledReportsTheFlag) {
  ManualQueue q;
  ScopedMainQueue scope(q);
  auto a = checkThenSleep();
  auto b = checkThenSleep();
  b.cancel();
  q.runPending();
  EXPECT_FALSE(*a.result());
  EXPECT_TRUE(*b.result());
}

TEST(Task, RunsToTheEndWithoutAHandle) {
  ManualQueue q;
  ScopedMainQueue scope(q);
  bool completed = false, resumed = false;
  // The handle is dropped at once; the pending step alone keeps the task alive, and its state must
  // be freed once it ends.
  sleepOnce(1s, &completed, &resumed);
  q.advance(1s);
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(completed);
  EXPECT_EQ(TaskStateBase::liveTaskCount(), 0u);
}

TEST(Task, CallbackWaitResumesInALaterTurnAndEndsEarlyOnCancel) {
  ManualQueue q;
  ScopedMainQueue scope(q);
  std::function<void(int)> done;
  bool stopped = false;
  auto t = callbackTask(&done, &stopped);
  // The coroutine has to reach its await before done is filled in.
  q.runPending();
  ASSERT_TRUE(done);
  done(7);
  EXPECT_FALSE(t.done());  // resumes through the queue, never inline
  q.runPending();
  EXPECT_EQ(*t.result(), 7);
  EXPECT_FALSE(stopped);

  std::function<void(int)> done2;
  auto u = callbackTask(&done2, &stopped);
  q.runPending();
  u.cancel();
  q.runPending();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(*u.result(), -1);
  done2(9);  // a late completion is ignored
  q.runPending();
  EXPECT_EQ(*u.result(), -1);
}

TEST(Task, DestroyingTheQueueEndsSuspendedTasks) {
  // Declared outside the block because the suspended coroutine keeps pointers to both flags. When
  // the queue goes, the task's state must be freed without its body running on.
  bool completed = false, resumed = false;
  {
    ManualQueue q;
    ScopedMainQueue scope(q);
    sleepOnce(100s, &completed, &resumed);
    q.advance(1s);
    EXPECT_EQ(TaskStateBase::liveTaskCount(), 1u);
  }
  EXPECT_EQ(TaskStateBase::liveTaskCount(), 0u);
  EXPECT_FALSE(resumed);
}

TEST(Task, SameBehaviourOnTheGlibQueue) {
  // The real loop: 5 sleeps of 10 ms, awaited by two tasks.
  std::vector<std::string> log;
  // No scoped queue is installed here, so the tasks run on the GLib main loop.
  auto base = sleepMany(5, 0.01s);
  auto a = awaitOther(base, "a", &log);
  auto b = awaitOther(base, "b", &log);
  auto start = GlibMainQueue::shared().now();
  while (!(a.done() && b.done())) GlibMainQueue::iterate(true);
  // Real time can only be bounded from below: 5 times 0.01 s.
  EXPECT_GE((GlibMainQueue::shared().now() - start).count(), 0.05);
  EXPECT_EQ(log, (std::vector<std::string>{"a 5", "b 5"}));

  bool completed = true, resumed = false;
  auto t = sleepOnce(3600s, &completed, &resumed);
  // Runs what is ready without blocking, so the task is already asleep when it is cancelled.
  while (GlibMainQueue::iterate(false)) {
  }
  t.cancel();
  while (!resumed) GlibMainQueue::iterate(true);
  EXPECT_FALSE(completed);
}

TEST(GlibMainQueue, TheMainThreadIsTheProcesssFirstThreadWhoeverMadeTheQueue) {
  // In a fresh process a worker reaches the queue first (posting a result).
  pid_t pid = fork();
  if (pid == 0) {
    // Starts as true, so the child reports success only if the worker really was told no.
    bool workerSaysMain = true;
    std::thread worker([&] {
      MainQueue::main().post([] {});
      workerSaysMain = MainQueue::main().isMainThread();
    });
    worker.join();
    // The exit status carries the verdict to the parent, as a failed expectation in the child
    // would not reach it. _exit skips the exit handlers and buffers copied from the parent.
    _exit(!workerSaysMain && MainQueue::main().isMainThread() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The suite's watch over hanging tests: a test past its limit ends with its
// name and every thread's stack; the report reaches every other thread.
#include "support/HangWatch.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using brim::test::HangWatch;

TEST(HangWatch, ATestPastItsLimitEndsWithItsNameAndTheStacks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        HangWatch::begin("Hanging.Forever", std::chrono::seconds(1));
        for (;;) pause();
      },
      ::testing::ExitedWithCode(HangWatch::kExitCode), "Hanging\\.Forever still running after 1 s(.|\n)*--- thread [0-9]+");
}

TEST(HangWatch, TheReportRunsOnEveryOtherThreadEvenOneThatWaits) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<long> started;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      std::unique_lock lock(m);
      started.push_back(long(syscall(SYS_gettid)));
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return started.size() == 3; }));
  }
  // The report runs inside a signal handler: it only stores the thread's id.
  std::array<std::atomic<long>, 64> ids{};
  std::atomic<int> count{0};
  int ran = HangWatch::onEveryOtherThread([&] {
    int i = count.fetch_add(1);
    if (i < int(ids.size())) ids[std::size_t(i)].store(long(syscall(SYS_gettid)));
  });
  std::set<long> seen;
  for (int i = 0; i < std::min(count.load(), int(ids.size())); ++i) seen.insert(ids[std::size_t(i)].load());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  for (auto& t : threads) t.join();
  for (long tid : started) EXPECT_TRUE(seen.contains(tid)) << tid;
  EXPECT_FALSE(seen.contains(long(syscall(SYS_gettid))));
  EXPECT_EQ(ran, int(seen.size()));
}

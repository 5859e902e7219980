#include "support/HangWatch.h"

#include <gtest/gtest.h>

#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

// Present in sanitized builds: a symbolized stack of the calling thread.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace brim::test {
namespace {

using Clock = std::chrono::steady_clock;

// One watch per process: the test running, and when it must be over.
struct Watch {
  std::mutex m;
  std::condition_variable cv;
  std::string test;
  Clock::time_point deadline = Clock::time_point::max();
  std::chrono::seconds limit{0};
  bool started = false;
  bool parked = false;  // the thread has begun waiting
};
Watch& watch() {
  static auto* w = new Watch();  // never destroyed: its thread outlives main
  return *w;
}

// The report a signalled thread runs, and its acknowledgment.
const std::function<void()>* gReport = nullptr;
std::atomic<bool> gReported{false};
const int kReportSignal = SIGRTMAX - 3;

void runReport(int) {
  if (gReport) (*gReport)();
  gReported.store(true);
}

void printOwnStack() {
  char head[64];
  int n = std::snprintf(head, sizeof head, "--- thread %ld\n", long(syscall(SYS_gettid)));
  if (n > 0) (void)!write(STDERR_FILENO, head, std::size_t(n));
  if (__sanitizer_print_stack_trace) {
    __sanitizer_print_stack_trace();
  } else {
    void* frames[64];
    int k = backtrace(frames, 64);
    backtrace_symbols_fd(frames, k, STDERR_FILENO);
  }
}

[[noreturn]] void reportAndExit(const std::string& test, std::chrono::seconds limit) {
  std::string text = HangWatch::message(test, limit);
  std::fprintf(stderr, "%s", text.c_str());
  std::fflush(stderr);
  HangWatch::onEveryOtherThread(printOwnStack);
  _exit(HangWatch::kExitCode);
}

void watchLoop() {
  Watch& w = watch();
  std::unique_lock lock(w.m);
  w.parked = true;
  w.cv.notify_all();
  for (;;) {
    if (w.deadline == Clock::time_point::max()) {
      w.cv.wait(lock);
      continue;
    }
    auto due = w.deadline;
    if (w.cv.wait_until(lock, due) == std::cv_status::timeout && w.deadline == due && Clock::now() >= due)
      reportAndExit(w.test, w.limit);
  }
}

void startThread() {
  Watch& w = watch();
  std::unique_lock lock(w.m);
  if (w.started) return;
  w.started = true;
  std::thread(watchLoop).detach();
  // Tests fork: a thread still starting up at a fork can hold the
  // sanitizer's thread lock, and a child that makes a thread then waits
  // forever. Return once the watch thread is parked in its wait.
  w.cv.wait(lock, [&] { return w.parked; });
}

struct Listener : ::testing::EmptyTestEventListener {
  explicit Listener(std::chrono::seconds limit) : limit(limit) {}
  void OnTestStart(const ::testing::TestInfo& info) override {
    HangWatch::begin(std::string(info.test_suite_name()) + "." + info.name(), limit);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { HangWatch::end(); }
  std::chrono::seconds limit;
};

}  // namespace

std::chrono::seconds HangWatch::limitFromEnvironment() {
  if (const char* s = std::getenv("BRIMLET_TEST_HANG_SECONDS"); s && *s) {
    char* rest = nullptr;
    long v = std::strtol(s, &rest, 10);
    if (rest && *rest == '\0' && v >= 0) return std::chrono::seconds(v);
  }
  return kDefaultLimit;
}

void HangWatch::install(std::chrono::seconds limit) {
  if (limit.count() <= 0) return;
  startThread();
  ::testing::UnitTest::GetInstance()->listeners().Append(new Listener(limit));
}

void HangWatch::begin(const std::string& test, std::chrono::seconds limit) {
  startThread();
  Watch& w = watch();
  {
    std::lock_guard lock(w.m);
    w.test = test;
    w.limit = limit;
    w.deadline = Clock::now() + limit;
  }
  w.cv.notify_all();
}

void HangWatch::end() {
  Watch& w = watch();
  {
    std::lock_guard lock(w.m);
    w.deadline = Clock::time_point::max();
  }
  w.cv.notify_all();
}

std::string HangWatch::message(const std::string& test, std::chrono::seconds limit) {
  return "\n" + test + " still running after " + std::to_string(limit.count()) +
         " s: stopped here. Where each thread of the process stood:\n";
}

int HangWatch::onEveryOtherThread(const std::function<void()>& report) {
  struct sigaction action {};
  action.sa_handler = runReport;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Left in place: a thread that answers late finds a handler, not the
  // signal's default (which ends the process).
  sigaction(kReportSignal, &action, nullptr);
  gReport = &report;
  const long self = long(syscall(SYS_gettid));
  const pid_t pid = getpid();
  int ran = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    long tid = std::strtol(task.path().filename().c_str(), nullptr, 10);
    if (tid <= 0 || tid == self) continue;
    gReported.store(false);
    if (syscall(SYS_tgkill, pid, tid, kReportSignal) != 0) continue;
    // A thread that blocks the signal never answers: it is passed over.
    auto until = Clock::now() + std::chrono::seconds(3);
    while (!gReported.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ran += gReported.load();
  }
  gReport = nullptr;
  return ran;
}

}  // namespace brim::test

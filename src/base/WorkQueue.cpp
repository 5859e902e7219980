/*
 * Runs jobs on threads that share one mutex-guarded deque. async() appends and wakes a worker;
 * loop() takes from the front and runs the job with the mutex released, so a job may itself queue
 * more work. The inline switch is one process-wide flag, read at each async(), and bypasses the
 * deque.
 */
#include "base/WorkQueue.h"

#include <atomic>
#include <map>

namespace brim {
namespace {
std::atomic<bool> gInline{false};
}

WorkQueue::WorkQueue(std::string label, Kind kind, int threads) : label_(std::move(label)) {
  int n = kind == Kind::serial ? 1 : std::max(1, threads);
  for (int i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
}

WorkQueue::~WorkQueue() {
  {
    // Set under the mutex, so a worker between testing the predicate and going to sleep cannot
    // miss the change.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkQueue::async(std::function<void()> job) {
  if (gInline.load()) {
    job();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void WorkQueue::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

WorkQueue& WorkQueue::named(const std::string& label) {
  static std::mutex m;
  // Leaked on purpose: the queues live as long as the process and must not
  // be joined during static destruction.
  static auto* queues = new std::map<std::string, std::unique_ptr<WorkQueue>>();
  std::lock_guard lock(m);
  auto& q = (*queues)[label];
  if (!q) q = std::make_unique<WorkQueue>(label);
  // The map holds pointers and nothing is erased from it, so the reference stays valid after the
  // lock is released.
  return *q;
}

WorkQueue& WorkQueue::global() {
  // hardware_concurrency() may return 0 when the count is unknown; the floor of 2 covers that.
  static auto* q = new WorkQueue("vey.global", Kind::concurrent,
                                 std::max(2, static_cast<int>(std::thread::hardware_concurrency())));
  return *q;
}

void WorkQueue::setInlineForTests(bool on) { gInline.store(on); }
bool WorkQueue::inlineForTests() { return gInline.load(); }

}  // namespace brim

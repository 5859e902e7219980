#pragma once
// Background work: named serial queues and a shared concurrent pool.
//
// A job never touches published state: it hands its result to the main
// queue with MainQueue::main().post(). In tests, setInlineForTests(true)
// makes every queue run its jobs at once on the calling thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brim {

class WorkQueue {
 public:
  enum class Kind { serial, concurrent };

  // A serial queue runs one job at a time, in order, on its own thread.
  explicit WorkQueue(std::string label, Kind kind = Kind::serial, int threads = 1);
  ~WorkQueue();  // finishes queued jobs, then joins
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void async(std::function<void()> job);
  const std::string& label() const { return label_; }

  // The process's named serial queues ("vey.system", "vey.notifs", ...),
  // created on first use and kept for the life of the process.
  static WorkQueue& named(const std::string& label);
  // The shared concurrent pool (the "global queues").
  static WorkQueue& global();

  static void setInlineForTests(bool on);
  static bool inlineForTests();

 private:
  void loop();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace brim

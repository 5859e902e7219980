#pragma once
// The main run loop: posted work, one-shot and repeating timers, the clocks.
//
// Two implementations: GlibMainQueue (the process's real loop on the GLib
// default context) and ManualQueue (virtual time for tests). Code reaches the
// current one through MainQueue::main(); tests install a ManualQueue with
// ScopedMainQueue.
//
// Threads: post() may be called from any thread. Everything else is main
// thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brim {

using Seconds = std::chrono::duration<double>;
using WallClock = std::chrono::system_clock;
using WallTime = std::chrono::system_clock::time_point;

// 1 January 2001, 00:00:00 UTC: the epoch that timelines and stored dates
// count from.
inline constexpr WallTime kReferenceDate{std::chrono::seconds{978307200}};
inline double secondsSinceReferenceDate(WallTime t) { return Seconds(t - kReferenceDate).count(); }

// Owns one scheduled timer. Destroying or cancelling it stops the timer;
// detach() lets the timer live on by itself (its callback should then hold
// its owner weakly).
class Timer {
 public:
  struct State {
    virtual ~State() = default;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
  };
  Timer() = default;
  explicit Timer(std::shared_ptr<State> s) : state_(std::move(s)) {}
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& o) noexcept {
    if (this != &o) {
      cancel();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel() {
    if (state_) state_->cancel();
    state_.reset();
  }
  void detach() { state_.reset(); }
  bool active() const { return state_ && state_->active(); }

 private:
  std::shared_ptr<State> state_;
};

// One timer armed again and again: made once with its work, each arm()
// names when that work runs next (replacing an earlier arming), and arming
// creates nothing, so work that plans its next run at every run (a frame
// pacer) costs no new timer each time. Destroying it disarms it; the work
// may arm, disarm or destroy it while it runs. Main thread only.
class Alarm {
 public:
  struct State {
    virtual ~State() = default;
    virtual void arm(Seconds delay) = 0;
    virtual void disarm() = 0;
    virtual bool armed() const = 0;
  };
  Alarm() = default;
  explicit Alarm(std::unique_ptr<State> s) : state_(std::move(s)) {}

  // Runs the work once, delay from now (at once for none or less).
  void arm(Seconds delay) {
    if (state_) state_->arm(delay);
  }
  void disarm() {
    if (state_) state_->disarm();
  }
  bool armed() const { return state_ && state_->armed(); }

 private:
  std::unique_ptr<State> state_;
};

class MainQueue {
 public:
  virtual ~MainQueue() = default;

  // Runs fn on the main thread in a later turn of the loop. Thread-safe.
  virtual void post(std::function<void()> fn) = 0;
  // Runs fn once, delay from now.
  virtual Timer after(Seconds delay, std::function<void()> fn) = 0;
  // Runs fn every period, first one period from now. The tolerance is how
  // late each run may come: a second or more lets a real loop run work of a
  // whole number of seconds together with other such work, the first run up
  // to a second after one period.
  virtual Timer every(Seconds period, std::function<void()> fn, Seconds tolerance = Seconds{0}) = 0;
  // A timer for fn that starts disarmed (see Alarm).
  virtual Alarm alarm(std::function<void()> fn) = 0;
  // Monotonic time since the queue was created.
  virtual Seconds now() const = 0;
  virtual WallTime wallNow() const = 0;
  // True on the thread that runs the loop.
  virtual bool isMainThread() const = 0;
  // Inside work this queue runs: how long after it was due the loop began it
  // (a timer from its firing time, a post from the moment it was posted).
  // None outside such work. What a busy or starved loop costs, told apart
  // from what the work's own timing asks.
  virtual std::optional<Seconds> lateness() const = 0;

  // The process's current main queue (the GLib one unless a test installed
  // another). On other threads, a stand-in that reaches the queue installed
  // at each call, so a test may swap queues while workers post.
  static MainQueue& main();
  static void install(MainQueue* q);  // nullptr restores the GLib queue
};

// Installs a queue as MainQueue::main() for a scope.
class ScopedMainQueue {
 public:
  explicit ScopedMainQueue(MainQueue& q);
  ~ScopedMainQueue();
  ScopedMainQueue(const ScopedMainQueue&) = delete;
  ScopedMainQueue& operator=(const ScopedMainQueue&) = delete;

 private:
  MainQueue* previous_;
};

// Wraps fn so that it runs only while the owner is alive.
template <class T, class F>
auto weakly(const std::shared_ptr<T>& owner, F fn) {
  return [w = std::weak_ptr<T>(owner), fn = std::move(fn)](auto&&... args) {
    if (auto s = w.lock()) fn(*s, std::forward<decltype(args)>(args)...);
  };
}

// Debug check that the caller is on the main thread.
#ifndef NDEBUG
#define BRIM_ASSERT_MAIN() ::brim::assertMainThread(__FILE__, __LINE__)
#else
#define BRIM_ASSERT_MAIN() ((void)0)
#endif
void assertMainThread(const char* file, int line);

}  // namespace brim

#pragma once
// Main-thread tasks: C++20 coroutines that run on the main queue.
//
//   Task<int> load(Client c) { bool slept = co_await sleep(0.5s); ... co_return 42; }
//
// - Starting a task (calling the coroutine) posts its first step; it never
//   runs inline.
// - A task runs to completion even when every Task handle is dropped; its
//   frame is destroyed when it finishes (or when a test's queue goes away).
// - co_await sleep(d) waits on the queue's clock and returns false when the
//   task was cancelled (at once, without waiting for the timer).
// - co_await otherTask waits for it; any number of tasks may await one task,
//   each is resumed once, in the order they started waiting.
// - cancel() marks the task cancelled and ends its current wait early when
//   that wait can end early (sleeps, callback waits such as HTTP requests).
//
// GCC 12: write coroutines as free functions or member functions taking
// parameters by value; never as capturing lambdas. Awaiter types get real
// constructors: GCC 12 destroys members of a brace-initialised aggregate
// temporary inside a co_await twice.
//
// Main thread only.
#include "base/MainQueue.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace brim {

class TaskStateBase : public std::enable_shared_from_this<TaskStateBase> {
 public:
  virtual ~TaskStateBase();

  bool done() const { return done_; }
  bool cancelled() const { return cancelled_; }
  void cancel();

  // Continues the suspended coroutine (main thread, never while it runs).
  void resume();
  // Posts resume() to the queue.
  void postResume();
  // The current wait's way to end early on cancel(); cleared on resume.
  void setCancelHook(std::function<void()> hook) { cancelHook_ = std::move(hook); }
  void addContinuation(std::function<void()> fn);

  MainQueue& queue() const { return *queue_; }

  // Destroys the frames of every unfinished task started on q. Called by a
  // test queue when it goes away, so suspended tasks do not leak.
  static void destroyTasksOf(MainQueue* q);
  static std::size_t liveTaskCount();

  // Called by the promise when the coroutine is created and when it ends.
  void started(std::coroutine_handle<> h);
  void finished();

 protected:

  std::coroutine_handle<> handle_;
  MainQueue* queue_ = nullptr;
  bool done_ = false;
  bool cancelled_ = false;
  bool running_ = false;
  std::function<void()> cancelHook_;
  std::vector<std::function<void()>> continuations_;
};

template <class T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
class TaskState final : public TaskStateBase {
 public:
  std::optional<TaskValue<T>> result;
};

struct TaskPromiseBase {
  std::shared_ptr<TaskStateBase> base;

  struct InitialAwaiter {
    TaskStateBase* state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept { state->postResume(); }
    void await_resume() const noexcept {}
  };
  struct FinalAwaiter {
    TaskStateBase* state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept { state->finished(); }
    void await_resume() const noexcept {}
  };
  InitialAwaiter initial_suspend() noexcept { return {base.get()}; }
  FinalAwaiter final_suspend() noexcept { return {base.get()}; }
  void unhandled_exception() noexcept { std::terminate(); }
};

template <class T>
class Task;

template <class T>
struct TaskPromise : TaskPromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
  TaskPromise() { base = state; }
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    state->result.emplace(std::forward<U>(v));
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  std::shared_ptr<TaskState<void>> state = std::make_shared<TaskState<void>>();
  TaskPromise() { base = state; }
  Task<void> get_return_object();
  void return_void() { state->result.emplace(); }
};

template <class T = void>
class Task {
 public:
  using promise_type = TaskPromise<T>;

  Task() = default;
  explicit Task(std::shared_ptr<TaskState<T>> s) : state_(std::move(s)) {}

  bool valid() const { return state_ != nullptr; }
  bool done() const { return state_ && state_->done(); }
  bool cancelled() const { return state_ && state_->cancelled(); }
  void cancel() {
    if (state_) state_->cancel();
  }
  // The value once done (for Task<void>, a monostate).
  const std::optional<TaskValue<T>>& result() const { return state_->result; }
  // Runs fn (posted) once the task is done; at once (posted) when it is.
  void onDone(std::function<void()> fn) {
    if (state_) state_->addContinuation(std::move(fn));
  }

  struct Awaiter {
    explicit Awaiter(std::shared_ptr<TaskState<T>> a) : awaited(std::move(a)) {}
    std::shared_ptr<TaskState<T>> awaited;
    bool await_ready() const noexcept { return !awaited || awaited->done(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
      std::weak_ptr<TaskStateBase> me = h.promise().base;
      // The awaiting task is kept alive by the task registry while it waits.
      awaited->addContinuation([me] {
        if (auto s = me.lock()) s->resume();
      });
    }
    TaskValue<T> await_resume() {
      if constexpr (std::is_void_v<T>) {
        return {};
      } else {
        return awaited && awaited->result ? *awaited->result : TaskValue<T>{};
      }
    }
  };
  Awaiter operator co_await() const { return Awaiter(state_); }

 private:
  std::shared_ptr<TaskState<T>> state_;
};

template <class T>
Task<T> TaskPromise<T>::get_return_object() {
  state->started(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
  return Task<T>(state);
}
inline Task<void> TaskPromise<void>::get_return_object() {
  state->started(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
  return Task<void>(state);
}

// co_await sleep(d): true when the full time passed, false when cancelled.
struct SleepAwaiter {
  explicit SleepAwaiter(Seconds d) : delay(d) {}
  Seconds delay;
  Timer timer;
  bool completed = false;

  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    return suspend(*h.promise().base);
  }
  bool await_resume() const noexcept { return completed; }

 private:
  bool suspend(TaskStateBase& state);
};
inline SleepAwaiter sleep(Seconds d) { return SleepAwaiter(d); }

// co_await checkCancelled(): whether the running task was cancelled; never suspends.
struct CancelCheck {
  CancelCheck() {}
  bool value = false;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) noexcept {
    value = h.promise().base->cancelled();
    return false;
  }
  bool await_resume() const noexcept { return value; }
};
inline CancelCheck checkCancelled() { return CancelCheck(); }

// Waits for a callback-style operation. start(done) begins it and returns a
// function that stops it early (called on cancel; the operation must still
// call done, for example with a "cancelled" result). done may be called
// from inside start or later, on the main thread; the task resumes in a
// later turn either way.
template <class R>
struct CallbackAwaiter {
  using Done = std::function<void(R)>;
  using Start = std::function<std::function<void()>(Done)>;
  explicit CallbackAwaiter(Start s) : start(std::move(s)) {}
  Start start;
  std::shared_ptr<std::optional<R>> result = std::make_shared<std::optional<R>>();

  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    std::shared_ptr<TaskStateBase> state = h.promise().base;
    std::weak_ptr<TaskStateBase> weak = state;
    auto slot = result;
    auto stop = start([weak, slot](R r) {
      if (slot->has_value()) return;  // one-shot
      slot->emplace(std::move(r));
      if (auto s = weak.lock()) {
        s->setCancelHook(nullptr);
        s->postResume();
      }
    });
    if (!slot->has_value() && stop) {
      if (state->cancelled()) {
        stop();
      } else {
        state->setCancelHook(std::move(stop));
      }
    }
  }
  R await_resume() { return std::move(**result); }
};

}  // namespace brim

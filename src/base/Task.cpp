#include "base/Task.h"

#include <map>
#include <unordered_set>

namespace brim {
namespace {

// Every unfinished task, kept alive here while suspended: a task runs to its
// end whether or not anyone holds its handle.
std::unordered_set<std::shared_ptr<TaskStateBase>>& registry() {
  static auto* r = new std::unordered_set<std::shared_ptr<TaskStateBase>>();
  return *r;
}

}  // namespace

TaskStateBase::~TaskStateBase() = default;

void TaskStateBase::started(std::coroutine_handle<> h) {
  handle_ = h;
  queue_ = &MainQueue::main();
  registry().insert(shared_from_this());
}

void TaskStateBase::finished() {
  auto self = shared_from_this();
  done_ = true;
  cancelHook_ = nullptr;
  for (auto& c : continuations_) queue_->post(std::move(c));
  continuations_.clear();
  registry().erase(self);
  auto h = handle_;
  handle_ = nullptr;
  h.destroy();  // the frame ends here; the result lives on in this state
}

void TaskStateBase::resume() {
  if (done_ || !handle_ || running_) return;
  cancelHook_ = nullptr;
  auto self = shared_from_this();  // the coroutine may finish inside
  running_ = true;
  handle_.resume();
  running_ = false;
}

void TaskStateBase::postResume() {
  std::weak_ptr<TaskStateBase> weak = weak_from_this();
  queue_->post([weak] {
    if (auto s = weak.lock()) s->resume();
  });
}

void TaskStateBase::cancel() {
  if (done_ || cancelled_) return;
  cancelled_ = true;
  if (cancelHook_) {
    auto hook = std::move(cancelHook_);
    cancelHook_ = nullptr;
    hook();
  }
}

void TaskStateBase::addContinuation(std::function<void()> fn) {
  if (done_) {
    (queue_ ? *queue_ : MainQueue::main()).post(std::move(fn));
    return;
  }
  continuations_.push_back(std::move(fn));
}

void TaskStateBase::destroyTasksOf(MainQueue* q) {
  std::vector<std::shared_ptr<TaskStateBase>> doomed;
  for (auto& s : registry())
    if (s->queue_ == q) doomed.push_back(s);
  for (auto& s : doomed) {
    registry().erase(s);
    s->done_ = true;
    s->cancelHook_ = nullptr;
    s->continuations_.clear();
  }
  for (auto& s : doomed) {
    if (s->handle_ && !s->running_) {
      auto h = s->handle_;
      s->handle_ = nullptr;
      h.destroy();
    }
  }
}

std::size_t TaskStateBase::liveTaskCount() { return registry().size(); }

bool SleepAwaiter::suspend(TaskStateBase& state) {
  if (state.cancelled()) {
    completed = false;
    return false;  // do not wait at all
  }
  std::weak_ptr<TaskStateBase> weak = state.weak_from_this();
  // The timer lives in this awaiter, inside the frame: destroying the frame
  // cancels it, so `this` is valid whenever the callback runs.
  timer = state.queue().after(delay, [this, weak] {
    completed = true;
    if (auto s = weak.lock()) s->resume();
  });
  TaskStateBase* raw = &state;  // the hook is owned by this state
  state.setCancelHook([this, raw] {
    timer.cancel();
    completed = false;
    raw->postResume();
  });
  return true;
}

}  // namespace brim

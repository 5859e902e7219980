/*
 * Keeps posts, timers and alarms as items in one heap ordered by virtual due time, and runs them
 * on the calling thread. advance(), runPending() and runUntil() all go through runDue(), which
 * takes items from popDue() one at a time; taking an item is what moves the clock forward to its
 * due time. The handles given out hold their item weakly, while the heap and the alarm list own
 * it. mutex_ guards this shared state and is not recursive, so it is released before work runs.
 */
#include "base/ManualQueue.h"

#include "base/Task.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace brim {

struct ManualQueue::Item {
  Seconds due{0};
  // Renewed at every scheduling, so among items due at the same moment the one scheduled last runs
  // last, a re-armed alarm included.
  std::uint64_t seq = 0;
  Seconds period{0};  // > 0 for repeating timers
  bool cancelled = false;
  bool alarm = false;   // keeps its work between runs
  bool queued = false;  // in the heap
  std::function<void()> fn;
};

namespace {
// Min-heap on (due, seq).
struct Later {
  template <class P>
  bool operator()(const P& a, const P& b) const {
    // The standard heap functions put the greatest element in front, so the comparison is reversed
    // to bring the earliest there. Of two items due at 2 s with seq 7 and 9, 7 runs first.
    if (a->due != b->due) return a->due > b->due;
    return a->seq > b->seq;
  }
};
}  // namespace

struct ManualQueue::ItemState final : Timer::State {
  std::weak_ptr<Item> item;
  ManualQueue* queue;
  ItemState(std::weak_ptr<Item> i, ManualQueue* q) : item(std::move(i)), queue(q) {}
  void cancel() override {
    if (auto i = item.lock()) {
      std::lock_guard lock(queue->mutex_);
      // The item stays in the heap until popDue() reaches and discards it, which is why
      // pendingCount() has to skip cancelled items.
      i->cancelled = true;
      i->fn = nullptr;  // drop captures now, not when the heap pops it
    }
  }
  bool active() const override {
    auto i = item.lock();
    // A one-shot timer's item is released once it has run, so a failed lock means finished.
    if (!i) return false;
    std::lock_guard lock(queue->mutex_);
    return !i->cancelled;
  }
};

// The queue holds its alarms' items; an alarm that outlives its queue
// finds its item gone and does nothing.
struct ManualQueue::AlarmState final : Alarm::State {
  std::weak_ptr<Item> item;
  ManualQueue* queue;
  AlarmState(std::weak_ptr<Item> i, ManualQueue* q) : item(std::move(i)), queue(q) {}
  ~AlarmState() override {
    // Captures may own timers or alarms whose destructors take mutex_ themselves, which would
    // deadlock if they were destroyed under the lock.
    std::function<void()> dropped;  // destroyed after the lock is released
    if (auto i = item.lock()) {
      std::lock_guard lock(queue->mutex_);
      queue->unqueue(i);
      dropped.swap(i->fn);
      std::erase(queue->alarms_, i);
    }
  }
  AlarmState(const AlarmState&) = delete;
  AlarmState& operator=(const AlarmState&) = delete;
  void arm(Seconds delay) override {
    auto i = item.lock();
    if (!i) return;
    std::lock_guard lock(queue->mutex_);
    // An alarm has a single item, so an earlier arming must leave the heap before due changes;
    // otherwise the item would be queued twice and the heap order broken.
    queue->unqueue(i);
    i->due = queue->now_ + std::max(delay, Seconds{0});
    queue->schedule(i);
    ++queue->alarmsArmed_;
  }
  void disarm() override {
    if (auto i = item.lock()) {
      std::lock_guard lock(queue->mutex_);
      queue->unqueue(i);
    }
  }
  bool armed() const override {
    auto i = item.lock();
    if (!i) return false;
    std::lock_guard lock(queue->mutex_);
    return i->queued;
  }
};

ManualQueue::ManualQueue() : wallBase_(WallClock::now()), owner_(std::this_thread::get_id()) {}

ManualQueue::~ManualQueue() {
  // Tasks suspended on this queue would never resume: end their frames now.
  TaskStateBase::destroyTasksOf(this);
  // Declared before the lock so that it is destroyed after it. An armed alarm is in both lists,
  // which is harmless because the pointers are shared.
  std::vector<std::shared_ptr<Item>> dropped;
  std::lock_guard lock(mutex_);
  for (auto& i : heap_) i->cancelled = true;
  dropped.swap(heap_);  // closures are destroyed after the lock is released
  dropped.insert(dropped.end(), alarms_.begin(), alarms_.end());
  alarms_.clear();
}

void ManualQueue::schedule(const std::shared_ptr<Item>& item) {
  // mutex_ held by the caller
  item->seq = nextSeq_++;
  item->queued = true;
  heap_.push_back(item);
  std::push_heap(heap_.begin(), heap_.end(), Later{});
}

void ManualQueue::unqueue(const std::shared_ptr<Item>& item) {
  // mutex_ held by the caller
  if (!item->queued) return;
  item->queued = false;
  std::erase(heap_, item);
  // Erasing from the middle breaks the heap order, so it is rebuilt, at a cost linear in the
  // number of queued items.
  std::make_heap(heap_.begin(), heap_.end(), Later{});
}

void ManualQueue::post(std::function<void()> fn) {
  auto item = std::make_shared<Item>();
  item->fn = std::move(fn);
  {
    std::lock_guard lock(mutex_);
    // Due at the current virtual time, so a post runs without the clock moving, after items
    // already due by then.
    item->due = now_;
    schedule(item);
  }
  wake_.notify_all();
}

Timer ManualQueue::after(Seconds delay, std::function<void()> fn) {
  auto item = std::make_shared<Item>();
  item->fn = std::move(fn);
  std::lock_guard lock(mutex_);
  item->due = now_ + std::max(delay, Seconds{0});
  schedule(item);
  ++timersMade_;
  return Timer(std::make_shared<ItemState>(item, this));
}

Alarm ManualQueue::alarm(std::function<void()> fn) {
  auto item = std::make_shared<Item>();
  item->fn = std::move(fn);
  item->alarm = true;
  std::lock_guard lock(mutex_);
  alarms_.push_back(item);
  ++timersMade_;
  return Alarm(std::make_unique<AlarmState>(item, this));
}

// The tolerance is ignored: runs fall exactly on multiples of the period from the moment of the
// call.
Timer ManualQueue::every(Seconds period, std::function<void()> fn, Seconds) {
  auto item = std::make_shared<Item>();
  item->fn = std::move(fn);
  // A zero period would spin forever inside advance().
  item->period = std::max(period, Seconds{1e-6});
  std::lock_guard lock(mutex_);
  item->due = now_ + item->period;
  schedule(item);
  ++timersMade_;
  return Timer(std::make_shared<ItemState>(item, this));
}

Seconds ManualQueue::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

WallTime ManualQueue::wallNow() const {
  std::lock_guard lock(mutex_);
  return wallBase_ + std::chrono::duration_cast<WallClock::duration>(now_);
}

void ManualQueue::setWallNow(WallTime t) {
  std::lock_guard lock(mutex_);
  // Shifts the base so that wallNow() returns t now and then follows the virtual clock. With now_
  // at 10 s, the base becomes t minus 10 s.
  wallBase_ = t - std::chrono::duration_cast<WallClock::duration>(now_);
}

bool ManualQueue::isMainThread() const { return std::this_thread::get_id() == owner_; }

std::optional<Seconds> ManualQueue::lateness() const {
  // Above zero only if the clock moved past the due time, as when work due at 3 s itself calls
  // advance() by 2 s: it then reads 2 s.
  if (!runningDue_) return std::nullopt;
  std::lock_guard lock(mutex_);
  return now_ - *runningDue_;
}

std::shared_ptr<ManualQueue::Item> ManualQueue::popDue(Seconds limit) {
  std::lock_guard lock(mutex_);
  while (!heap_.empty()) {
    auto top = heap_.front();
    if (top->cancelled) {
      std::pop_heap(heap_.begin(), heap_.end(), Later{});
      heap_.pop_back();
      top->queued = false;
      continue;
    }
    if (top->due > limit) return nullptr;
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    heap_.pop_back();
    top->queued = false;
    // Never moves backwards: after a nested advance(), an item may be due earlier than the clock
    // already shows.
    now_ = std::max(now_, top->due);
    return top;
  }
  return nullptr;
}

// Work scheduled by a callback also runs in this call if due within the limit, so work that always
// posts itself again would keep it from returning.
int ManualQueue::runDue(Seconds limit) {
  int n = 0;
  while (auto item = popDue(limit)) {
    std::function<void()> fn;
    Seconds due;
    {
      std::lock_guard lock(mutex_);
      due = item->due;
      // The copy also lets a callback cancel its own timer, which clears item->fn, without
      // destroying the closure being run. State captured by value and changed in a run is
      // therefore lost before the next.
      fn = item->fn;  // a repeating timer or an alarm keeps its own copy
      if (item->period > Seconds{0}) {
        // Counted from the previous due time, so runs don't drift: with a period of 3 s,
        // advance(10 s) from zero runs at 3, 6 and 9. Queued before the callback runs, so that the
        // callback can cancel it.
        item->due += item->period;
        schedule(item);
      } else if (!item->alarm) {
        item->fn = nullptr;
      }
    }
    if (fn) {
      // Saved and restored because a callback may run the queue itself, and lateness() must
      // afterwards refer to the outer work again.
      const auto outer = std::exchange(runningDue_, due);
      fn();
      runningDue_ = outer;
      ++n;
    }
  }
  return n;
}

void ManualQueue::advanceTo(Seconds t) {
  runDue(t);
  std::lock_guard lock(mutex_);
  now_ = std::max(now_, t);
}

void ManualQueue::advance(Seconds d) { advanceTo(now() + std::max(d, Seconds{0})); }

int ManualQueue::runPending() { return runDue(now()); }

bool ManualQueue::runUntil(const std::function<bool()>& pred, Seconds realTimeout) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(realTimeout);
  for (;;) {
    runPending();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // GLib callbacks may have posted work, which runs before pred() is asked.
    runPending();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::unique_lock lock(mutex_);
    // A post wakes this early, but GLib events do not, so the short wait bounds how long they go
    // unnoticed.
    wake_.wait_for(lock, std::chrono::milliseconds(2));
  }
}

std::size_t ManualQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(heap_.begin(), heap_.end(), [](auto& i) { return !i->cancelled; }));
}

}  // namespace brim

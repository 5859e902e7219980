#pragma once
// Weak references to a main-thread object, for work that runs later: a
// timer, a result posted from a work queue, a GLib, web-view or socket
// callback. This is the one way to hold an owner weakly.
//
// The owner declares a WeakPtrFactory as its last member, so that it goes
// first: every WeakPtr it handed out reads null before any other member is
// destroyed.
//
//   class Feed {
//     ...
//     WeakPtrFactory<Feed> weak_{this};  // last member
//   };
//   queue.async([w = weak_.get()] { auto r = work(); MainQueue::main().post(weakly(w, [r](Feed& f) { f.use(r); })); });
//
// Threads: a WeakPtr may be copied and carried through any thread, but it is
// read (get(), bool, ->) only on the main thread, where the owner lives and
// is destroyed; debug builds check both.
#include "base/MainQueue.h"

#include <atomic>
#include <memory>
#include <utility>

namespace brim {

template <class T>
class WeakPtrFactory;

template <class T>
class WeakPtr {
 public:
  WeakPtr() = default;

  // The owner, or null once it is gone (or the factory invalidated it).
  T* get() const {
    if (!flag_) return nullptr;
    BRIM_ASSERT_MAIN();
    return flag_->load(std::memory_order_relaxed) ? ptr_ : nullptr;
  }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  void reset() {
    flag_.reset();
    ptr_ = nullptr;
  }

 private:
  friend class WeakPtrFactory<T>;
  WeakPtr(std::shared_ptr<const std::atomic<bool>> flag, T* ptr) : flag_(std::move(flag)), ptr_(ptr) {}

  std::shared_ptr<const std::atomic<bool>> flag_;
  T* ptr_ = nullptr;
};

template <class T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* owner) : owner_(owner), flag_(std::make_shared<std::atomic<bool>>(true)) {}
  ~WeakPtrFactory() {
    BRIM_ASSERT_MAIN();
    flag_->store(false, std::memory_order_relaxed);
  }
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

  // Main thread only, like the owner.
  WeakPtr<T> get() const { return WeakPtr<T>(flag_, owner_); }
  // Drops every WeakPtr handed out so far (work pending for an earlier
  // start, say); later get() calls hand out valid ones again.
  void invalidate() {
    BRIM_ASSERT_MAIN();
    flag_->store(false, std::memory_order_relaxed);
    flag_ = std::make_shared<std::atomic<bool>>(true);
  }
  bool hasWeakPtrs() const { return flag_.use_count() > 1; }

 private:
  T* owner_;
  std::shared_ptr<std::atomic<bool>> flag_;
};

// Wraps fn so that it runs only while the owner is alive; fn gets the owner
// first, then the call's arguments.
template <class T, class F>
auto weakly(WeakPtr<T> owner, F fn) {
  return [w = std::move(owner), fn = std::move(fn)](auto&&... args) mutable {
    if (T* s = w.get()) fn(*s, std::forward<decltype(args)>(args)...);
  };
}

template <class T, class F>
auto weakly(const WeakPtrFactory<T>& factory, F fn) {
  return weakly(factory.get(), std::move(fn));
}

}  // namespace brim

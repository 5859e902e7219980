#pragma once
// Published values and observable objects.
//
// A Published<T> notifies its observers at every assignment, before the new
// value is stored, whether or not it changed: an observer that reads the
// property sees the old value and receives the new one as its argument.
// A model that must not notify for an unchanged value uses setIfChanged().
//
// Main thread only: observers run synchronously inside set().
#include "base/MainQueue.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace brim {

// Owns one observer registration; dropping or cancelling it ends it.
class Subscription {
 public:
  struct Slot {
    bool alive = true;
  };
  Subscription() = default;
  explicit Subscription(std::weak_ptr<Slot> s) : slot_(std::move(s)) {}
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      cancel();
      slot_ = std::move(o.slot_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }
  void cancel() {
    if (auto s = slot_.lock()) s->alive = false;
    slot_.reset();
  }

 private:
  std::weak_ptr<Slot> slot_;
};

// A list of observers. Safe against observers that subscribe or cancel while
// being notified: a slot added during emit() is first called by the next one.
template <class... Args>
class Signal {
 public:
  Subscription connect(std::function<void(Args...)> fn) {
    auto slot = std::make_shared<FnSlot>();
    slot->fn = std::move(fn);
    prune();
    slots_.push_back(slot);
    return Subscription(slot);
  }
  void emit(const Args&... args) {
    BRIM_ASSERT_MAIN();
    if (slots_.empty()) return;
    auto snapshot = slots_;
    for (auto& s : snapshot)
      if (s->alive) s->fn(args...);
  }
  bool empty() const {
    for (auto& s : slots_)
      if (s->alive) return false;
    return true;
  }

 private:
  struct FnSlot : Subscription::Slot {
    std::function<void(Args...)> fn;
  };
  void prune() {
    std::erase_if(slots_, [](const std::shared_ptr<FnSlot>& s) { return !s->alive; });
  }
  std::vector<std::shared_ptr<FnSlot>> slots_;
};

// An object whose published properties announce each change to the views.
class ObservableObject {
 public:
  // Fires before any published property of the object is assigned.
  Signal<> objectWillChange;

 protected:
  ObservableObject() = default;
  ~ObservableObject() = default;
};

template <class T>
class Published {
 public:
  Published() = default;
  explicit Published(T initial) : value_(std::move(initial)) {}
  Published(ObservableObject* owner, T initial) : owner_(owner), value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  void set(T v) {
    BRIM_ASSERT_MAIN();
    if (owner_) owner_->objectWillChange.emit();
    willSet_.emit(v);
    if (didSet_) {
      T old = std::exchange(value_, std::move(v));
      didSet_(old);
    } else {
      value_ = std::move(v);
    }
  }
  // A change action: runs after every assignment, with the previous value.
  void setDidSet(std::function<void(const T& previous)> action) { didSet_ = std::move(action); }
  Published& operator=(T v) {
    set(std::move(v));
    return *this;
  }
  // Assigns only when the value differs; returns whether it did.
  bool setIfChanged(T v) {
    if (value_ == v) return false;
    set(std::move(v));
    return true;
  }

  // Later assignments only; fn gets the new value, get() still the old.
  Subscription observe(std::function<void(const T&)> fn) { return willSet_.connect(std::move(fn)); }
  // The current value at once, then every later assignment.
  Subscription sink(std::function<void(const T&)> fn) {
    fn(value_);
    return willSet_.connect(std::move(fn));
  }

 private:
  ObservableObject* owner_ = nullptr;
  T value_{};
  Signal<T> willSet_;
  std::function<void(const T&)> didSet_;
};

}  // namespace brim

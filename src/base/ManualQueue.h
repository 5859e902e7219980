#pragma once
// A MainQueue with virtual time, for tests. Nothing runs until the test calls
// advance()/runPending(); work then runs in (due time, order of scheduling)
// order, the clock jumping to each item's due time.
//
// post() is thread-safe; everything else belongs to the thread that created
// the queue.
#include "base/MainQueue.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace brim {

class ManualQueue final : public MainQueue {
 public:
  ManualQueue();
  ~ManualQueue() override;

  void post(std::function<void()> fn) override;
  Timer after(Seconds delay, std::function<void()> fn) override;
  Timer every(Seconds period, std::function<void()> fn, Seconds tolerance = Seconds{0}) override;
  Alarm alarm(std::function<void()> fn) override;
  Seconds now() const override;
  WallTime wallNow() const override;
  bool isMainThread() const override;
  std::optional<Seconds> lateness() const override;

  // Runs everything due within d of now, then leaves the clock at now + d.
  void advance(Seconds d);
  void advanceTo(Seconds t);
  // Runs what is due now (posted work included). Returns how many items ran.
  int runPending();
  // For tests with real I/O or threads: runs due work and iterates the GLib
  // default context (without moving the virtual clock) until pred() holds or
  // realTimeout of real time passes. Returns pred(). The default is long:
  // a peer on a loaded two-core machine may take tens of seconds to answer,
  // and a wait that holds costs only the time it takes.
  static constexpr Seconds kPeerWait{120};
  bool runUntil(const std::function<bool()>& pred, Seconds realTimeout = kPeerWait);

  void setWallNow(WallTime t);
  // Number of scheduled items (timers and posts) not yet run or cancelled.
  std::size_t pendingCount() const;
  // Timers made so far (after, every and alarm), and arms of alarms.
  int timersMade() const { return timersMade_; }
  int alarmsArmed() const { return alarmsArmed_; }

 private:
  struct Item;
  struct ItemState;
  struct AlarmState;
  void schedule(const std::shared_ptr<Item>& item);
  void unqueue(const std::shared_ptr<Item>& item);
  std::shared_ptr<Item> popDue(Seconds limit);
  int runDue(Seconds limit);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Item>> heap_;
  std::vector<std::shared_ptr<Item>> alarms_;
  std::uint64_t nextSeq_ = 0;
  Seconds now_{0};
  WallTime wallBase_;
  std::thread::id owner_;
  std::optional<Seconds> runningDue_;  // the work running now was due then
  int timersMade_ = 0;
  int alarmsArmed_ = 0;
};

}  // namespace brim

#pragma once
// The user's calendars: events of a date range.
#include "base/MainQueue.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brim {

class WorkQueue;

struct CalendarEvent {
  std::string title;  // as stored; may be empty
  WallTime start;
  WallTime end;
  bool operator==(const CalendarEvent&) const = default;
};

class CalendarStore {
 public:
  virtual ~CalendarStore() = default;
  // Asks for read access; done(granted) may run on any thread.
  virtual void requestAccess(std::function<void(bool granted)> done) = 0;
  // The events that overlap [from, to), in the store's order; none when
  // there is no calendar to read (or no access). Blocking file reads: call
  // it off the main thread. Thread-safe.
  virtual std::optional<std::vector<CalendarEvent>> events(WallTime from, WallTime to) = 0;

  // What is quick to read, handed on before what is slow is waited for.
  using EarlyEvents = std::function<void(const std::vector<CalendarEvent>&)>;
  // events(), but a store whose read has a slow part (a service still
  // starting) may first hand `early` (on the calling thread, at most once)
  // the list it would give if that part brought nothing new; the returned
  // list is the whole answer. By default, events() alone.
  virtual std::optional<std::vector<CalendarEvent>> eventsInStages(WallTime from, WallTime to, const EarlyEvents& early) {
    (void)early;
    return events(from, to);
  }
};

// iCalendar files read with libical: every .ics file in the given folders
// (by default the desktop calendar's local store and our own folder),
// recurring events expanded over the range asked. Each file is read by a
// reader program of its own (brimlet-calendar-reader, by default the one
// beside the running program) with a limit of 2 s of its processor time
// (30 s of waiting), a cap on the occurrences of one event (1,000) and one
// on its reply (8 MiB); a file past any of them, or one whose reader cannot
// be started, is skipped with one line on standard error that says which. Dates outside the years 1900 to 2200 are
// refused.
class IcalCalendarStore final : public CalendarStore {
 public:
  IcalCalendarStore();  // the user's usual calendar folders
  // reader: the reader program's path, when not beside the running program.
  explicit IcalCalendarStore(std::vector<std::string> folders, std::optional<std::string> reader = std::nullopt);
  void requestAccess(std::function<void(bool granted)> done) override;
  std::optional<std::vector<CalendarEvent>> events(WallTime from, WallTime to) override;

 private:
  std::vector<std::string> folders_;
  std::string reader_;
};

// The desktop's calendar service (evolution-data-server) on the session
// bus: every enabled calendar of its registry, recurrences expanded by the
// service in the user's zone. No service on the bus: no calendars (none),
// and the next read looks for it again. Reads run one at a time on the
// store's own queue; a read is given up after `wholeReadLimit` (a service
// that holds its names but answers nothing gives none, or what the other
// calendars gave), and reads give none until it is back. Each read asks the
// service afresh: what changed since the last read is in the next. At most
// 1,000 occurrences of one calendar item are read; a calendar past that is
// skipped with one line on standard error. Destroying the store ends the
// read that is out at its next step and waits for it: nothing of it is
// delivered afterwards.
class EdsCalendarStore final : public CalendarStore {
 public:
  static constexpr Seconds kWholeReadLimit{60};
  explicit EdsCalendarStore(Seconds wholeReadLimit = kWholeReadLimit);
  ~EdsCalendarStore() override;
  EdsCalendarStore(const EdsCalendarStore&) = delete;
  EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;
  void requestAccess(std::function<void(bool granted)> done) override;
  std::optional<std::vector<CalendarEvent>> events(WallTime from, WallTime to) override;
  // A read is out: one given up at the limit goes on until it ends, and
  // reads find nothing meanwhile. Any thread.
  bool reading() const;

  struct State;

 private:
  Seconds wholeReadLimit_;
  std::shared_ptr<State> state_;  // shared with the read that is out
  std::unique_ptr<WorkQueue> queue_;
};

// The calendars as the desktop keeps them: the service's, and our own
// folder of files beside them. The service stores its local calendars as
// files too; those are read directly only when the service does not answer,
// so that no event is listed twice. None when no store has a calendar.
//
// In stages, the files come first: our folder with the service's last
// answer, or, before the service has ever answered (or since it last
// failed to), with the service's own files, so that a service still
// starting holds nothing back; then the whole answer.
class DesktopCalendarStore final : public CalendarStore {
 public:
  DesktopCalendarStore(std::shared_ptr<CalendarStore> service, std::shared_ptr<CalendarStore> ownFiles,
                       std::shared_ptr<CalendarStore> serviceFiles)
      : service_(std::move(service)), ownFiles_(std::move(ownFiles)), serviceFiles_(std::move(serviceFiles)) {}
  // The service, our folder and the service's own folder of the user.
  static std::shared_ptr<DesktopCalendarStore> system();
  void requestAccess(std::function<void(bool granted)> done) override;
  std::optional<std::vector<CalendarEvent>> events(WallTime from, WallTime to) override;
  std::optional<std::vector<CalendarEvent>> eventsInStages(WallTime from, WallTime to, const EarlyEvents& early) override;

 private:
  std::shared_ptr<CalendarStore> service_, ownFiles_, serviceFiles_;
  std::mutex mutex_;
  std::optional<std::vector<CalendarEvent>> lastService_;  // under mutex_
};

// Test double. The access answer comes at once, or when the test calls
// answer() (answerAtOnce false). A read waits while the test holds the
// store (a service that has not answered yet); set `list` before release().
class FakeCalendarStore final : public CalendarStore {
 public:
  bool grant = true;
  bool answerAtOnce = true;
  std::optional<std::vector<CalendarEvent>> list;
  int accessRequests = 0;
  std::optional<std::pair<WallTime, WallTime>> lastRange;
  std::atomic<int> reads{0};

  void requestAccess(std::function<void(bool)> done) override {
    ++accessRequests;
    if (answerAtOnce) done(grant);
    else pending_ = std::move(done);
  }
  void answer(bool granted) {
    if (auto done = std::exchange(pending_, nullptr)) done(granted);
  }
  std::optional<std::vector<CalendarEvent>> events(WallTime from, WallTime to) override {
    std::unique_lock lock(mutex_);
    lastRange = {from, to};
    ++reads;
    ++waiting_;
    cv_.wait(lock, [this] { return !held_; });
    --waiting_;
    return list;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Reads held right now.
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::function<void(bool)> pending_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  int waiting_ = 0;
};

}  // namespace brim

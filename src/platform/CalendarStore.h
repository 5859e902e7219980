#pragma once
// The user's calendars: events of a date range.
#include "base/MainQueue.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brim {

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
};

// iCalendar files read with libical: every .ics file in the given folders
// (by default the desktop calendar's local store and our own folder),
// recurring events expanded over the range asked. Each file is read in a
// child process with a time limit (2 s) and a cap on the occurrences of one
// event (1,000); a file past either is skipped with one line on standard
// error. Dates outside the years 1900 to 2200 are refused.
class IcalCalendarStore final : public CalendarStore {
 public:
  IcalCalendarStore();  // the user's usual calendar folders
  explicit IcalCalendarStore(std::vector<std::string> folders) : folders_(std::move(folders)) {}
  void requestAccess(std::function<void(bool granted)> done) override;
  std::optional<std::vector<CalendarEvent>> events(WallTime from, WallTime to) override;

 private:
  std::vector<std::string> folders_;
};

// Test double. The access answer comes at once, or when the test calls
// answer() (answerAtOnce false).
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
    lastRange = {from, to};
    ++reads;
    return list;
  }

 private:
  std::function<void(bool)> pending_;
};

}  // namespace brim

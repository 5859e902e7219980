#pragma once
// The desktop's calendar service for a test: a private session bus of its
// own (set as this process's DBUS_SESSION_BUS_ADDRESS), private XDG folders
// under the test's TMPDIR, and the service's two programs
// (evolution-source-registry, evolution-calendar-factory) started and
// stopped by the test. The bus starts nothing by itself, so a service that
// was stopped stays away. Create it before anything in the process uses the
// session bus.
#include <memory>
#include <string>
#include <vector>

namespace brim::test {

class CalendarService {
 public:
  CalendarService();
  ~CalendarService();
  CalendarService(const CalendarService&) = delete;
  CalendarService& operator=(const CalendarService&) = delete;

  bool busUp() const;
  // Starts both programs; true once both names are on the bus.
  bool start();
  // Ends both programs and what they started, and waits for them.
  void stop();
  // Freezes both programs (SIGSTOP): they keep their names on the bus and
  // answer nothing; resume() lets them go on.
  void freeze();
  void resume();

  // Opens the service's own local calendar ("Personal", which every user
  // of the service has), where add() puts its events. False on failure.
  bool openCalendar();
  // Adds one event and the occurrences it moves or cancels (the components
  // after the first, each with a RECURRENCE-ID).
  bool add(const std::vector<std::string>& components);
  // Removes every event of the calendar.
  bool clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brim::test

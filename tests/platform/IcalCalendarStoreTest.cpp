#include "platform/CalendarStore.h"

#include "support/DecemberTime.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <ctime>

namespace brim {
namespace {

// Tests run in Europe/Paris (UTC+1 in December).
WallTime local(int day, int hour, int minute = 0) { return test::december(day, hour, minute); }

std::string calendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

std::string event(const std::string& body) { return "BEGIN:VEVENT\r\nUID:" + std::to_string(std::hash<std::string>{}(body)) + "\r\n" + body + "END:VEVENT\r\n"; }

TEST(IcalCalendarStore, EventsOfTheRange) {
  test::Scratch dir;
  dir.write("evolution/calendar/system/calendar.ics",
            calendar(event("SUMMARY:Réunion\r\nDTSTART:20261214T090000Z\r\nDTEND:20261214T100000Z\r\n") +
                     event("SUMMARY:Flottant\r\nDTSTART:20261215T140000\r\nDURATION:PT30M\r\n") +
                     event("DTSTART;VALUE=DATE:20261216\r\nDTEND;VALUE=DATE:20261217\r\n") +
                     event("SUMMARY:Trop tôt\r\nDTSTART:20261101T090000Z\r\nDTEND:20261101T100000Z\r\n") +
                     event("SUMMARY:Hebdo\r\nDTSTART:20261201T080000Z\r\nDTEND:20261201T083000Z\r\n"
                           "RRULE:FREQ=WEEKLY;COUNT=4\r\n")));
  dir.write("evolution/calendar/system/notes.txt", "not a calendar");
  IcalCalendarStore store({dir / "evolution/calendar", dir / "absent"});
  bool granted = false;
  store.requestAccess([&](bool g) { granted = g; });
  EXPECT_TRUE(granted);

  auto events = store.events(local(11, 0), local(25, 0));
  ASSERT_TRUE(events.has_value());
  std::vector<CalendarEvent> expected = {
      {"Réunion", local(14, 10), local(14, 11)},
      {"Flottant", local(15, 14), local(15, 14, 30)},
      {"", local(16, 0), local(17, 0)},
      {"Hebdo", local(15, 9), local(15, 9, 30)},
      {"Hebdo", local(22, 9), local(22, 9, 30)},
  };
  EXPECT_EQ(*events, expected);
}

TEST(IcalCalendarStore, NoCalendarFileIsNoCalendar) {
  test::Scratch dir;
  IcalCalendarStore store({dir / "evolution/calendar"});
  EXPECT_EQ(store.events(local(1, 0), local(30, 0)), std::nullopt);
  dir.write("evolution/calendar/system/calendar.ics", calendar(""));
  IcalCalendarStore empty({dir / "evolution/calendar"});
  EXPECT_EQ(empty.events(local(1, 0), local(30, 0)), std::vector<CalendarEvent>{});
}

}  // namespace
}  // namespace brim

#pragma once
// The events every calendar store must place the same way, as iCalendar
// components, with what each lists in two time zones far from Paris. The
// range is the dashboard's on 16 December 2026 at 10:00 local time: from the
// 13th at midnight to the 30th at 10:00.
#include "base/MainQueue.h"
#include "platform/CalendarStore.h"
#include "support/DecemberTime.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim::test {

// Sets the process's time zone for a scope (the C library reads TZ again at
// tzset). Threads that format times meanwhile see the new zone.
class ScopedZone {
 public:
  explicit ScopedZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> old_;
};

inline std::string localText(WallTime t) {
  std::time_t tt = WallClock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m %H:%M", &tm);
  return buf;
}

// "title dd/mm HH:MM–dd/mm HH:MM" in local time, sorted by start then title.
inline std::vector<std::string> listed(std::vector<CalendarEvent> events) {
  std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.start < b.start; });
  std::vector<std::string> out;
  for (auto& e : events) out.push_back(e.title + " " + localText(e.start) + "–" + localText(e.end));
  return out;
}

inline WallTime rangeStart() { return december(13, 0); }
inline WallTime rangeEnd() { return december(30, 10); }

struct CalendarCase {
  const char* name;
  // The main component first, then the occurrences it has moved or cancelled.
  std::vector<std::string> components;
  std::map<std::string, std::vector<std::string>> expected;  // by zone
};

inline const char* const kZones[] = {"America/Sao_Paulo", "Asia/Tokyo"};

inline std::string vevent(const std::string& body) { return "BEGIN:VEVENT\r\n" + body + "END:VEVENT\r\n"; }

inline std::vector<CalendarCase> calendarCases() {
  auto same = [](std::vector<std::string> v) {
    return std::map<std::string, std::vector<std::string>>{{kZones[0], v}, {kZones[1], v}};
  };
  return {
      {"a daily floating time",
       {vevent("UID:daily\r\nSUMMARY:Café\r\nDTSTART:20261215T090000\r\nDTEND:20261215T093000\r\n"
               "RRULE:FREQ=DAILY;COUNT=3\r\n")},
       same({"Café 15/12 09:00–15/12 09:30", "Café 16/12 09:00–16/12 09:30", "Café 17/12 09:00–17/12 09:30"})},
      {"a yearly all-day event",
       {vevent("UID:birthday\r\nSUMMARY:Anniversaire\r\nDTSTART;VALUE=DATE:20001216\r\n"
               "DTEND;VALUE=DATE:20001217\r\nRRULE:FREQ=YEARLY\r\n")},
       same({"Anniversaire 16/12 00:00–17/12 00:00"})},
      {"two all-day days",
       {vevent("UID:trip\r\nSUMMARY:Voyage\r\nDTSTART;VALUE=DATE:20261222\r\nDTEND;VALUE=DATE:20261224\r\n")},
       same({"Voyage 22/12 00:00–24/12 00:00"})},
      {"a time in its own zone",
       {vevent("UID:berlin\r\nSUMMARY:Berlin\r\nDTSTART;TZID=Europe/Berlin:20261217T150000\r\n"
               "DTEND;TZID=Europe/Berlin:20261217T160000\r\n")},
       {{kZones[0], {"Berlin 17/12 11:00–17/12 12:00"}}, {kZones[1], {"Berlin 17/12 23:00–18/12 00:00"}}}},
      {"a weekly time in its own zone",
       {vevent("UID:weekly\r\nSUMMARY:Point\r\nDTSTART;TZID=Europe/Berlin:20261201T100000\r\n"
               "DTEND;TZID=Europe/Berlin:20261201T103000\r\nRRULE:FREQ=WEEKLY\r\n")},
       {{kZones[0], {"Point 15/12 06:00–15/12 06:30", "Point 22/12 06:00–22/12 06:30", "Point 29/12 06:00–29/12 06:30"}},
        {kZones[1], {"Point 15/12 18:00–15/12 18:30", "Point 22/12 18:00–22/12 18:30", "Point 29/12 18:00–29/12 18:30"}}}},
      {"a time in UTC",
       {vevent("UID:utc\r\nSUMMARY:Appel\r\nDTSTART:20261218T120000Z\r\nDTEND:20261218T130000Z\r\n")},
       {{kZones[0], {"Appel 18/12 09:00–18/12 10:00"}}, {kZones[1], {"Appel 18/12 21:00–18/12 22:00"}}}},
      {"a moved occurrence",
       {vevent("UID:moved\r\nSUMMARY:Sport\r\nDTSTART:20261214T180000\r\nDTEND:20261214T190000\r\n"
               "RRULE:FREQ=DAILY;COUNT=3\r\n"),
        vevent("UID:moved\r\nRECURRENCE-ID:20261215T180000\r\nSUMMARY:Sport déplacé\r\n"
               "DTSTART:20261215T200000\r\nDTEND:20261215T210000\r\n")},
       same({"Sport 14/12 18:00–14/12 19:00", "Sport déplacé 15/12 20:00–15/12 21:00", "Sport 16/12 18:00–16/12 19:00"})},
      {"an excluded date",
       {vevent("UID:exdate\r\nSUMMARY:Cours\r\nDTSTART:20261218T080000\r\nDTEND:20261218T090000\r\n"
               "RRULE:FREQ=DAILY;COUNT=3\r\nEXDATE:20261219T080000\r\n")},
       same({"Cours 18/12 08:00–18/12 09:00", "Cours 20/12 08:00–20/12 09:00"})},
      {"a cancelled occurrence",
       {vevent("UID:cancel\r\nSUMMARY:Yoga\r\nDTSTART:20261221T070000\r\nDTEND:20261221T080000\r\n"
               "RRULE:FREQ=DAILY;COUNT=2\r\n"),
        vevent("UID:cancel\r\nRECURRENCE-ID:20261222T070000\r\nSUMMARY:Yoga\r\nSTATUS:CANCELLED\r\n"
               "DTSTART:20261222T070000\r\nDTEND:20261222T080000\r\n")},
       same({"Yoga 21/12 07:00–21/12 08:00"})},
  };
}

}  // namespace brim::test

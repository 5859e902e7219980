#pragma once
// Local times in December 2026, the month the calendar tests are set in
// (they run in Europe/Paris, UTC+1 then).
#include "base/MainQueue.h"

#include <ctime>

namespace brim::test {

inline WallTime december(int day, int hour, int minute = 0) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return WallClock::from_time_t(std::mktime(&tm));
}

}  // namespace brim::test

#pragma once
// What IcalCalendarStore and the program that reads one calendar file for
// it (brimlet-calendar-reader, beside the brimlet program) agree on.
//
// The store starts the reader as `brimlet-calendar-reader FILE FROM TO`,
// FROM and TO in nanoseconds since 1970, with a clean environment but for
// TZ and the locale. The reader writes the file's events overlapping
// [FROM, TO) on its standard output, each as (start, end: 64-bit seconds;
// title length: 32 bits; title bytes), and exits with a CalendarFileStatus.
#include "platform/CalendarStore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace brim {

inline constexpr char kCalendarReaderName[] = "brimlet-calendar-reader";

// Processor seconds one file may cost. The reader is stopped by the kernel
// when it has spent them (SIGXCPU, then SIGKILL a second later).
inline constexpr int kCalendarReaderProcessorSeconds = 2;

enum class CalendarFileStatus : int { ok = 0, unreadable = 2, tooManyOccurrences = 3 };

// Dates a moment can hold: WallTime counts nanoseconds in 64 bits (about
// the years 1678 to 2262); anything past this is refused, not wrapped.
inline constexpr std::time_t kCalendarLatest = 8'000'000'000;     // 2223
inline constexpr std::time_t kCalendarEarliest = -2'300'000'000;  // 1897

inline std::optional<WallTime> calendarMoment(std::time_t t) {
  if (t == static_cast<std::time_t>(-1) || t < kCalendarEarliest || t > kCalendarLatest) return std::nullopt;
  return WallClock::from_time_t(t);
}

inline std::string encodeCalendarEvents(const std::vector<CalendarEvent>& events) {
  std::string buf;
  auto put = [&](const void* p, std::size_t n) { buf.append(static_cast<const char*>(p), n); };
  for (auto& e : events) {
    std::int64_t s = WallClock::to_time_t(e.start), t = WallClock::to_time_t(e.end);
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(e.title.size(), 4096));
    put(&s, sizeof s);
    put(&t, sizeof t);
    put(&n, sizeof n);
    buf.append(e.title, 0, n);
  }
  return buf;
}

// None when the bytes are not a whole list of events with dates we hold.
inline std::optional<std::vector<CalendarEvent>> decodeCalendarEvents(const std::string& buf) {
  std::vector<CalendarEvent> out;
  std::size_t at = 0;
  constexpr std::size_t head = 2 * sizeof(std::int64_t) + sizeof(std::uint32_t);
  while (at < buf.size()) {
    if (buf.size() - at < head) return std::nullopt;
    std::int64_t s, t;
    std::uint32_t n;
    std::memcpy(&s, buf.data() + at, sizeof s);
    std::memcpy(&t, buf.data() + at + 8, sizeof t);
    std::memcpy(&n, buf.data() + at + 16, sizeof n);
    at += head;
    if (buf.size() - at < n) return std::nullopt;
    auto ws = calendarMoment(s), wt = calendarMoment(t);
    if (!ws || !wt) return std::nullopt;
    out.push_back({buf.substr(at, n), *ws, *wt});
    at += n;
  }
  return out;
}

}  // namespace brim

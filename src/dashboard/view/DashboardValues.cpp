/*
 * Derives the dashboard's days, texts, shown event, bar fill and strip step from the values passed
 * in, keeping no state. Day work splits a time into local calendar fields, changes the day number
 * and lets mktime put it back together, so startOfDay, addingDays and stripDays yield local
 * midnights. sameDay compares those same fields, and the event lookups are built on it.
 */
#include "dashboard/view/DashboardValues.h"

#include "base/Format.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace brim::dashboard {

namespace {

std::tm localParts(WallTime t) {
  std::time_t secs = WallClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

// Local midnight of a calendar date; mktime normalises an out-of-range day.
WallTime midnight(std::tm tm) {
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;  // the zone says whether summer time applies that day
  return WallClock::from_time_t(std::mktime(&tm));
}

}  // namespace

WallTime startOfDay(WallTime t) { return midnight(localParts(t)); }

WallTime addingDays(WallTime t, std::int64_t days) {
  std::tm tm = localParts(t);
  // Far offsets stay within what tm_mday holds; no strip reaches them.
  days = std::clamp<std::int64_t>(days, -1'000'000, 1'000'000);
  // 31 January plus 1 makes day 32, which mktime turns into 1 February.
  tm.tm_mday += static_cast<int>(days);
  return midnight(tm);
}

bool sameDay(WallTime a, WallTime b) {
  std::tm x = localParts(a), y = localParts(b);
  // The day of the year comes round again each year, so the year must match too.
  return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}

std::vector<WallTime> stripDays(WallTime today, std::int64_t weekOffset) {
  std::vector<WallTime> days;
  // weekOffset 0 gives −2 … 2 and weekOffset 1 gives 3 … 7: neighbouring strips neither overlap
  // nor skip a day.
  for (int i = 0; i < 5; ++i) days.push_back(addingDays(today, i - 2 + 5 * weekOffset));
  return days;
}

std::string weekdayLetter(WallTime d, bool isToday) { return upperCased(formatDate(d, isToday ? "EEE" : "EEEEE")); }
std::string monthStr(WallTime d) { return capitalized(formatDate(d, "MMM")); }
std::string timeStr(WallTime d) { return formatDate(d, "HH:mm"); }
int dayNumber(WallTime d) { return localParts(d).tm_mday; }

std::optional<EventInfo> shownEvent(const std::vector<EventInfo>& events, WallTime selected, WallTime now) {
  const EventInfo* first = nullptr;
  for (const EventInfo& e : events) {
    if (!sameDay(e.start, selected)) continue;
    // The fallback when the whole day is past. "First" means in list order, so the events must
    // come sorted by start.
    if (!first) first = &e;
    if (e.start >= now) return e;
  }
  return first ? std::optional<EventInfo>(*first) : std::nullopt;
}

bool hasEvent(const std::vector<EventInfo>& events, WallTime day) {
  return std::any_of(events.begin(), events.end(), [&](const EventInfo& e) { return sameDay(e.start, day); });
}

double barFraction(double position, double duration) {
  // Written as a negation so that a NaN duration gives 0 too.
  if (!(duration > 0) || !std::isfinite(position)) return 0;
  return std::clamp(position / duration, 0.0, 1.0);
}

double livePosition(const std::optional<MusicInfo>& music, WallTime sampledAt, WallTime now) {
  if (!music) return 0;
  double p = music->position;
  if (music->playing) p += Seconds(now - sampledAt).count();
  if (music->duration > 0) p = std::min(p, music->duration);
  return p;
}

int stripStep(const ui::ScrollEvent& e) {
  if (e.phase != ui::ScrollPhase::began) return 0;
  // With dy 3, a dx of 6 is a step and a dx of 5 is not: it must exceed 3 + 2.
  if (!(std::abs(e.dx) > std::abs(e.dy) + 2)) return 0;
  return e.dx > 0 ? -1 : 1;
}

bool lowBattery(const std::optional<BatteryInfo>& battery) { return battery && battery->percent < 20; }

}  // namespace brim::dashboard

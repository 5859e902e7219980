#pragma once
// What the dashboard derives from its inputs, as plain functions of them:
// the strip's days in the local calendar, the texts, the event shown, the
// music bar and the step of a horizontal scroll.
//
// Days are added by the local calendar (mktime with the zone's own offset),
// never as multiples of 86 400 s, so a strip across a change of summer time
// still shows consecutive dates. Main thread only (mktime reads TZ).
#include "base/MainQueue.h"
#include "system/SystemValues.h"
#include "ui/ViewHost.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brim::dashboard {

// Local midnight of the day t falls in.
WallTime startOfDay(WallTime t);
// The local midnight `days` calendar days after the day of t.
WallTime addingDays(WallTime t, std::int64_t days);
bool sameDay(WallTime a, WallTime b);
// The five days of the strip: today moved by i − 2 + 5 × weekOffset days.
std::vector<WallTime> stripDays(WallTime today, std::int64_t weekOffset);

// "MER." for today, "J" for the others (fr_FR, upper case).
std::string weekdayLetter(WallTime d, bool isToday);
// "Déc." (fr_FR, capitalised).
std::string monthStr(WallTime d);
// "09:05".
std::string timeStr(WallTime d);
// The day of the month, "16".
int dayNumber(WallTime d);

// The event the card shows for the selected day: the first of that day's
// events (by their start) that starts at or after now, else the first of
// them; none without any.
std::optional<EventInfo> shownEvent(const std::vector<EventInfo>& events, WallTime selected, WallTime now);
// Whether an event starts that day.
bool hasEvent(const std::vector<EventInfo>& events, WallTime day);

// The music bar's fill, 0 … 1.
double barFraction(double position, double duration);
// The live position at now: the sampled one moved on while playing, capped
// at a known duration.
double livePosition(const std::optional<MusicInfo>& music, WallTime sampledAt, WallTime now);

// The strip's move for a scroll anywhere over the island: ±1 for a clearly
// horizontal scroll that begins a gesture (a positive dx moves back), else 0.
int stripStep(const ui::ScrollEvent& e);

// Battery under 20 %; none counts as full.
bool lowBattery(const std::optional<BatteryInfo>& battery);

}  // namespace brim::dashboard

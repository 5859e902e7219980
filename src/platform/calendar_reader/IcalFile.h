#pragma once
// One iCalendar file read with libical: its events that overlap [from, to),
// recurring ones expanded. Floating times and dates are placed in the local
// zone (TZ); dates outside the years 1900 to 2200 are refused. Spins where
// libical's recurrence iterator does: run it only in the reader program,
// under its processor-time limit.
#include "platform/CalendarReader.h"

#include <vector>

namespace brim {

// tooManyOccurrences past 1,000 occurrences of one event in the range;
// unreadable for a file that cannot be read or is past 16 MiB.
CalendarFileStatus readIcalFile(const char* path, WallTime from, WallTime to, std::vector<CalendarEvent>& out);

}  // namespace brim

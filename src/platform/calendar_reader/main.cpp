// brimlet-calendar-reader FILE FROM TO: the events of one calendar file, for
// IcalCalendarStore (see platform/CalendarReader.h). A program of its own so
// that libical runs in a fresh process: a child forked from the threaded
// program may only make async-signal-safe calls, and libical allocates.
#include "platform/CalendarReader.h"
#include "platform/calendar_reader/IcalFile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using brim::CalendarFileStatus;
using brim::WallClock;
using brim::WallTime;

// A moment given in nanoseconds since 1970, within the dates we hold: a
// range that reaches past them reaches no event there either.
std::optional<WallTime> momentArgument(const char* text) {
  std::int64_t nanoseconds = 0;
  const char* end = text + std::strlen(text);
  auto [at, ec] = std::from_chars(text, end, nanoseconds);
  if (ec != std::errc() || at != end || at == text) return std::nullopt;
  constexpr std::int64_t kBillion = 1'000'000'000;
  nanoseconds = std::clamp<std::int64_t>(nanoseconds, brim::kCalendarEarliest * kBillion, brim::kCalendarLatest * kBillion);
  return WallTime(std::chrono::duration_cast<WallClock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

bool writeAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

int exitWith(CalendarFileStatus status) { return static_cast<int>(status); }

}  // namespace

int main(int argc, char** argv) {
  // First of all: libical's recurrence iterator can spin inside a single
  // step (a rule whose filters never match), so only the kernel can stop it.
  // SIGKILL a second after SIGXCPU, should that have been ignored.
  rlimit cpu{brim::kCalendarReaderProcessorSeconds, brim::kCalendarReaderProcessorSeconds + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
  rlimit noCore{0, 0};  // nothing to keep of a reader ended at its limit
  ::setrlimit(RLIMIT_CORE, &noCore);

  if (argc != 4) return exitWith(CalendarFileStatus::unreadable);
  auto from = momentArgument(argv[2]), to = momentArgument(argv[3]);
  if (!from || !to) return exitWith(CalendarFileStatus::unreadable);
  std::vector<brim::CalendarEvent> events;
  CalendarFileStatus status = brim::readIcalFile(argv[1], *from, *to, events);
  if (status == CalendarFileStatus::ok && !writeAll(STDOUT_FILENO, brim::encodeCalendarEvents(events)))
    return exitWith(CalendarFileStatus::unreadable);
  return exitWith(status);
}

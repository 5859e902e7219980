#include "platform/CalendarStore.h"

#include "base/GlibHandles.h"

#include <fcntl.h>
#include <glib.h>
#include <libical/ical.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace brim {
namespace {

namespace fs = std::filesystem;

// What one file may cost. A file is read in a child process of its own,
// killed at the time limit: libical's recurrence iterator can spin inside a
// single step (a rule whose filters never match), so no check between steps
// could stop it.
constexpr Seconds kTimePerFile{2};
// Occurrences of one event inside the window, and steps of its rule.
constexpr std::size_t kMaxOccurrences = 1000;
constexpr std::size_t kMaxFileBytes = 16u << 20;
constexpr std::size_t kMaxReplyBytes = 8u << 20;
// Dates a moment can hold: WallTime counts nanoseconds in 64 bits (about
// the years 1678 to 2262); anything past this is refused, not wrapped.
constexpr std::time_t kLatest = 8'000'000'000;     // 2223
constexpr std::time_t kEarliest = -2'300'000'000;  // 1897

enum class FileStatus : int { ok = 0, unreadable = 2, tooManyOccurrences = 3 };

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

std::optional<WallTime> wall(std::time_t t) {
  if (t == static_cast<std::time_t>(-1) || t < kEarliest || t > kLatest) return std::nullopt;
  return WallClock::from_time_t(t);
}

bool fieldsInRange(const icaltimetype& t) {
  if (t.year < 1900 || t.year > 2200 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > icaltime_days_in_month(t.month, t.year))
    return false;
  return t.is_date || (t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second <= 60);
}

// Local wall-clock fields to a moment (floating times and dates are the
// user's local time).
std::optional<WallTime> localMoment(const icaltimetype& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.is_date ? 0 : t.hour;
  tm.tm_min = t.is_date ? 0 : t.minute;
  tm.tm_sec = t.is_date ? 0 : t.second;
  tm.tm_isdst = -1;
  return wall(std::mktime(&tm));
}

std::optional<WallTime> moment(const icaltimetype& t) {
  if (!fieldsInRange(t)) return std::nullopt;
  if (t.is_date || (!icaltime_is_utc(t) && !t.zone)) return localMoment(t);
  return wall(icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone()));
}

struct Collect {
  std::vector<CalendarEvent>* out;
  std::string title;
  std::size_t count = 0;
};

void collectSpan(icalcomponent*, struct icaltime_span* span, void* data) {
  auto* c = static_cast<Collect*>(data);
  if (++c->count > kMaxOccurrences) return;
  auto s = wall(span->start), e = wall(span->end);
  if (s && e) c->out->push_back({c->title, *s, *e});
}

FileStatus readEvent(icalcomponent* ev, WallTime from, WallTime to, std::vector<CalendarEvent>& out) {
  const char* summary = icalcomponent_get_summary(ev);
  std::string title = summary ? summary : "";
  icaltimetype start = icalcomponent_get_dtstart(ev);
  if (icaltime_is_null_time(start)) return FileStatus::ok;
  auto s = moment(start);
  if (!s) return FileStatus::ok;  // out of any range we show
  bool recurs = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY) ||
                icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY);
  if (recurs) {
    Collect c{&out, title};
    icaltimetype a = icaltime_from_timet_with_zone(WallClock::to_time_t(from), 0, icaltimezone_get_utc_timezone());
    icaltimetype b = icaltime_from_timet_with_zone(WallClock::to_time_t(to), 0, icaltimezone_get_utc_timezone());
    icalcomponent_foreach_recurrence(ev, a, b, collectSpan, &c);
    return c.count > kMaxOccurrences ? FileStatus::tooManyOccurrences : FileStatus::ok;
  }
  icaltimetype endT = icalcomponent_get_dtend(ev);  // DTEND, else DTSTART + DURATION
  std::optional<WallTime> e = icaltime_is_null_time(endT) ? (start.is_date ? *s + std::chrono::hours(24) : *s) : moment(endT);
  if (!e) return FileStatus::ok;
  if (*e < *s) e = s;
  // Events that overlap the range; an instant event counts when it lies in it.
  if (*s < to && (*e > from || (*e == *s && *s >= from))) out.push_back({title, *s, *e});
  return FileStatus::ok;
}

FileStatus readFile(const fs::path& file, WallTime from, WallTime to, std::vector<CalendarEvent>& out) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec || size > kMaxFileBytes) return FileStatus::unreadable;
  gchar* contents = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &len, nullptr)) return FileStatus::unreadable;
  GCharPtr bytes(contents);
  std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(bytes.get()));
  if (!root) return FileStatus::ok;
  if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) return readEvent(root.get(), from, to, out);
  for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
    FileStatus st = readEvent(c, from, to, out);
    if (st != FileStatus::ok) return st;
  }
  return FileStatus::ok;
}

// --- One file in a child process ---------------------------------------
// The child writes each event as (start, end: 64-bit seconds; title length:
// 32 bits; title bytes) and exits with its FileStatus.

void put(std::string& buf, const void* p, std::size_t n) { buf.append(static_cast<const char*>(p), n); }

std::string encode(const std::vector<CalendarEvent>& events) {
  std::string buf;
  for (auto& e : events) {
    std::int64_t s = WallClock::to_time_t(e.start), t = WallClock::to_time_t(e.end);
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(e.title.size(), 4096));
    put(buf, &s, sizeof s);
    put(buf, &t, sizeof t);
    put(buf, &n, sizeof n);
    buf.append(e.title, 0, n);
  }
  return buf;
}

std::optional<std::vector<CalendarEvent>> decode(const std::string& buf) {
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
    auto ws = wall(s), wt = wall(t);
    if (!ws || !wt) return std::nullopt;
    out.push_back({buf.substr(at, n), *ws, *wt});
    at += n;
  }
  return out;
}

[[noreturn]] void childReads(int fd, const fs::path& file, WallTime from, WallTime to) {
  // A second line of defence: the CPU a runaway child may burn.
  rlimit cpu{3, 4};
  ::setrlimit(RLIMIT_CPU, &cpu);
  std::vector<CalendarEvent> events;
  FileStatus st = readFile(file, from, to, events);
  if (st == FileStatus::ok) {
    std::string buf = encode(events);
    for (std::size_t at = 0; at < buf.size();) {
      ssize_t n = ::write(fd, buf.data() + at, buf.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(static_cast<int>(FileStatus::unreadable));
      at += static_cast<std::size_t>(n);
    }
  }
  ::_exit(static_cast<int>(st));
}

void skipped(const fs::path& file, const char* why) {
  std::fprintf(stderr, "brimlet: calendar file skipped (%s): %s\n", why, file.c_str());
}

// The events of one file, or none when the file was skipped.
std::optional<std::vector<CalendarEvent>> readBounded(const fs::path& file, WallTime from, WallTime to) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    childReads(fds[1], file, from, to);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + kTimePerFile;
  std::string reply;
  bool timedOut = false, tooBig = false;
  char chunk[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      timedOut = true;
      break;
    }
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
    if (reply.size() > kMaxReplyBytes) {
      tooBig = true;
      break;
    }
  }
  ::close(fds[0]);
  if (timedOut || tooBig) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    skipped(file, "too slow to read");
    return std::nullopt;
  }
  if (tooBig || (WIFEXITED(status) && WEXITSTATUS(status) == static_cast<int>(FileStatus::tooManyOccurrences))) {
    skipped(file, "too many occurrences");
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    skipped(file, "unreadable");
    return std::nullopt;
  }
  return decode(reply);
}

std::vector<fs::path> calendarFiles(const std::vector<std::string>& folders) {
  std::vector<fs::path> files;
  for (auto& folder : folders) {
    std::error_code ec;
    std::vector<fs::path> here;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it.depth() > 3) it.disable_recursion_pending();
      if (it->is_regular_file(ec) && it->path().extension() == ".ics") here.push_back(it->path());
    }
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  return files;
}

}  // namespace

IcalCalendarStore::IcalCalendarStore() {
  fs::path data = g_get_user_data_dir();
  folders_ = {(data / "evolution" / "calendar").string(), (data / "brimlet" / "calendars").string()};
}

void IcalCalendarStore::requestAccess(std::function<void(bool)> done) {
  // The user's own files need no permission.
  done(true);
}

std::optional<std::vector<CalendarEvent>> IcalCalendarStore::events(WallTime from, WallTime to) {
  auto files = calendarFiles(folders_);
  if (files.empty()) return std::nullopt;
  std::vector<CalendarEvent> out;
  for (auto& f : files)
    if (auto found = readBounded(f, from, to)) out.insert(out.end(), found->begin(), found->end());
  return out;
}

}  // namespace brim

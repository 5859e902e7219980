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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace brim {
namespace {

namespace fs = std::filesystem;

// What one file may cost. A file is read in a child process of its own,
// stopped by the kernel when it has spent its processor time: libical's
// recurrence iterator can spin inside a single step (a rule whose filters
// never match), so no check between steps could stop it. The time counted
// is the child's own, so a busy machine that keeps it waiting does not cost
// the user a good file; the wall-clock limit only ends a child that waits on
// a file that never comes (a folder on a network that went away).
constexpr int kProcessorSecondsPerFile = 2;
constexpr Seconds kWallTimePerFile{30};
// Occurrences of one event inside the range.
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

// A moment back to wall-clock fields in the style of `like`: in its zone,
// or local fields for a floating time or a date.
icaltimetype fieldsLike(WallTime t, const icaltimetype& like) {
  std::time_t tt = WallClock::to_time_t(t);
  if (like.zone && !like.is_date) return icaltime_from_timet_with_zone(tt, 0, like.zone);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  icaltimetype f = like;
  f.year = tm.tm_year + 1900;
  f.month = tm.tm_mon + 1;
  f.day = tm.tm_mday;
  if (!like.is_date) {
    f.hour = tm.tm_hour;
    f.minute = tm.tm_min;
    f.second = tm.tm_sec;
  }
  return f;
}

// A date plus whole calendar days, at local midnight.
std::optional<WallTime> localDatePlusDays(const icaltimetype& date, int days) {
  if (!fieldsInRange(date)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day + days;
  tm.tm_isdst = -1;
  return wall(std::mktime(&tm));
}

icaltimetype timeOf(icalproperty* p, icalcomponent* ev) { return icalproperty_get_datetime_with_component(p, ev); }

bool cancelled(icalcomponent* ev) { return icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED; }

// Overlaps [from, to); an instant event counts when it lies in it.
bool overlaps(WallTime s, WallTime e, WallTime from, WallTime to) { return s < to && (e > from || (e == s && s >= from)); }

// One event of a file: its master with its rule, dates and exceptions, and
// the occurrences that other components of the same UID replace.
class EventReader {
 public:
  EventReader(icalcomponent* ev, WallTime from, WallTime to, std::vector<CalendarEvent>& out)
      : ev_(ev), from_(from), to_(to), out_(out) {
    const char* summary = icalcomponent_get_summary(ev);
    title_ = summary ? summary : "";
  }

  // replaced: the moments (RECURRENCE-ID) of this event's occurrences that
  // other components stand for.
  FileStatus read(const std::vector<WallTime>& replaced) {
    if (cancelled(ev_)) return FileStatus::ok;
    start_ = icalcomponent_get_dtstart(ev_);
    if (icaltime_is_null_time(start_)) return FileStatus::ok;
    auto s = moment(start_);
    if (!s) return FileStatus::ok;  // out of any range we show
    if (!length(*s)) return FileStatus::ok;
    bool recurs = icalcomponent_get_first_property(ev_, ICAL_RRULE_PROPERTY) ||
                  icalcomponent_get_first_property(ev_, ICAL_RDATE_PROPERTY);
    if (!recurs || icalcomponent_get_first_property(ev_, ICAL_RECURRENCEID_PROPERTY)) {
      add(start_);
      return FileStatus::ok;
    }
    excluded_ = replaced;
    for (icalproperty* p = icalcomponent_get_first_property(ev_, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev_, ICAL_EXDATE_PROPERTY)) {
      icaltimetype x = timeOf(p, ev_);
      if (x.is_date) excludedDays_.push_back(x);
      else if (auto m = moment(x)) excluded_.push_back(*m);
    }
    // DTSTART is the first occurrence, also when the rule would not give it.
    if (!take(start_)) return FileStatus::tooManyOccurrences;
    for (icalproperty* p = icalcomponent_get_first_property(ev_, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev_, ICAL_RDATE_PROPERTY)) {
      icaldatetimeperiodtype d = icalproperty_get_rdate(p);
      icaltimetype t = icaltime_is_null_time(d.time) ? d.period.start : d.time;
      if (icaltime_is_null_time(t)) continue;
      icaltimetype zoned = timeOf(p, ev_);  // the TZID of the property
      t.zone = zoned.zone;
      if (!take(t)) return FileStatus::tooManyOccurrences;
    }
    for (icalproperty* p = icalcomponent_get_first_property(ev_, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev_, ICAL_RRULE_PROPERTY))
      if (!expand(icalproperty_get_rrule(p))) return FileStatus::tooManyOccurrences;
    return FileStatus::ok;
  }

 private:
  // The event's length: whole days for a date, else seconds.
  bool length(WallTime s) {
    icaltimetype endT = icalcomponent_get_dtend(ev_);  // DTEND, else DTSTART + DURATION
    if (start_.is_date) {
      days_ = 1;
      if (!icaltime_is_null_time(endT) && fieldsInRange(endT)) {
        auto a = localDatePlusDays(start_, 0), b = localDatePlusDays(endT, 0);
        if (!a || !b) return false;
        days_ = static_cast<int>(std::lround(std::chrono::duration<double>(*b - *a).count() / 86400.0));
        days_ = std::clamp(days_, 0, 366);
      }
      return true;
    }
    if (icaltime_is_null_time(endT)) return true;
    auto e = moment(endT);
    if (!e) return false;
    span_ = std::max(WallTime::duration::zero(), *e - s);
    return true;
  }

  bool isExcluded(const icaltimetype& t, WallTime m) const {
    if (std::find(excluded_.begin(), excluded_.end(), m) != excluded_.end()) return true;
    return std::any_of(excludedDays_.begin(), excludedDays_.end(), [&](const icaltimetype& d) {
      return d.year == t.year && d.month == t.month && d.day == t.day;
    });
  }

  // One occurrence; false once the event has too many in the range.
  bool take(icaltimetype t) {
    auto m = moment(t);
    if (!m || isExcluded(t, *m)) return true;
    if (std::find(seen_.begin(), seen_.end(), *m) != seen_.end()) return true;  // DTSTART given again by the rule
    if (!add(t)) return true;
    seen_.push_back(*m);
    return seen_.size() <= kMaxOccurrences;
  }

  // Lists the occurrence starting at t when it lies in the range.
  bool add(const icaltimetype& t) {
    auto s = moment(t);
    if (!s) return false;
    std::optional<WallTime> e = t.is_date ? localDatePlusDays(t, days_) : std::optional<WallTime>(*s + span_);
    if (!e || !wall(WallClock::to_time_t(*e))) return false;
    if (*e < *s) e = s;
    if (!overlaps(*s, *e, from_, to_)) return false;
    out_.push_back({title_, *s, *e});
    return true;
  }

  bool expand(icalrecurrencetype rule) {
    std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)> it(icalrecur_iterator_new(rule, start_),
                                                                              &icalrecur_iterator_free);
    if (!it) return true;
    // Without a count the rule may start where an occurrence could still
    // reach into the range; with one, every step counts from DTSTART.
    if (rule.count == 0) {
      WallTime earliest = from_ - span_ - std::chrono::hours(24) * (days_ + 1);
      if (auto s = moment(start_); s && earliest > *s) icalrecur_iterator_set_start(it.get(), fieldsLike(earliest, start_));
    }
    for (std::size_t steps = 0;; ++steps) {
      if (steps > kMaxSteps) return false;
      icaltimetype t = icalrecur_iterator_next(it.get());
      if (icaltime_is_null_time(t)) return true;
      t.zone = start_.zone;
      t.is_date = start_.is_date;
      auto m = moment(t);
      if (!m || *m >= to_) return true;
      if (!take(t)) return false;
    }
  }

  // Steps of one rule (a rule with a count walks from its first date).
  static constexpr std::size_t kMaxSteps = 200'000;

  icalcomponent* ev_;
  WallTime from_, to_;
  std::vector<CalendarEvent>& out_;
  std::string title_;
  icaltimetype start_{};
  WallTime::duration span_{};
  int days_ = 1;
  std::vector<WallTime> excluded_;
  std::vector<icaltimetype> excludedDays_;
  std::vector<WallTime> seen_;  // the occurrences listed
};

std::string uidOf(icalcomponent* ev) {
  const char* uid = icalcomponent_get_uid(ev);
  return uid ? uid : "";
}

FileStatus readEvents(icalcomponent* root, WallTime from, WallTime to, std::vector<CalendarEvent>& out) {
  std::vector<icalcomponent*> events;
  if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) events.push_back(root);
  for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
    events.push_back(c);
  // The occurrences each UID's detached components replace (a cancelled one
  // replaces its occurrence with nothing).
  std::vector<std::pair<std::string, WallTime>> replaced;
  for (icalcomponent* ev : events) {
    icalproperty* rid = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
    if (!rid) continue;
    if (auto m = moment(timeOf(rid, ev))) replaced.emplace_back(uidOf(ev), *m);
  }
  for (icalcomponent* ev : events) {
    std::vector<WallTime> mine;
    if (!icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY)) {
      std::string uid = uidOf(ev);
      for (auto& [u, m] : replaced)
        if (u == uid) mine.push_back(m);
    }
    FileStatus st = EventReader(ev, from, to, out).read(mine);
    if (st != FileStatus::ok) return st;
  }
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
  return readEvents(root.get(), from, to, out);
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
  // SIGXCPU at the limit ends the child; SIGKILL a second later, should it
  // have been told to ignore that.
  rlimit cpu{kProcessorSecondsPerFile, kProcessorSecondsPerFile + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
  rlimit noCore{0, 0};  // nothing to keep of a child ended at its limit
  ::setrlimit(RLIMIT_CORE, &noCore);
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
  const auto deadline = std::chrono::steady_clock::now() + kWallTimePerFile;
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
  if (timedOut || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))) {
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

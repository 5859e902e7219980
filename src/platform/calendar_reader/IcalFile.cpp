#include "platform/calendar_reader/IcalFile.h"

#include <fcntl.h>
#include <libical/ical.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>

namespace brim {
namespace {

// Occurrences of one event inside the range.
constexpr std::size_t kMaxOccurrences = 1000;
constexpr std::size_t kMaxFileBytes = 16u << 20;

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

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
  return calendarMoment(std::mktime(&tm));
}

std::optional<WallTime> moment(const icaltimetype& t) {
  if (!fieldsInRange(t)) return std::nullopt;
  if (t.is_date || (!icaltime_is_utc(t) && !t.zone)) return localMoment(t);
  return calendarMoment(icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone()));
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
  return calendarMoment(std::mktime(&tm));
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
  CalendarFileStatus read(const std::vector<WallTime>& replaced) {
    if (cancelled(ev_)) return CalendarFileStatus::ok;
    start_ = icalcomponent_get_dtstart(ev_);
    if (icaltime_is_null_time(start_)) return CalendarFileStatus::ok;
    auto s = moment(start_);
    if (!s) return CalendarFileStatus::ok;  // out of any range we show
    if (!length(*s)) return CalendarFileStatus::ok;
    bool recurs = icalcomponent_get_first_property(ev_, ICAL_RRULE_PROPERTY) ||
                  icalcomponent_get_first_property(ev_, ICAL_RDATE_PROPERTY);
    if (!recurs || icalcomponent_get_first_property(ev_, ICAL_RECURRENCEID_PROPERTY)) {
      add(start_);
      return CalendarFileStatus::ok;
    }
    excluded_ = replaced;
    for (icalproperty* p = icalcomponent_get_first_property(ev_, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev_, ICAL_EXDATE_PROPERTY)) {
      icaltimetype x = timeOf(p, ev_);
      if (x.is_date) excludedDays_.push_back(x);
      else if (auto m = moment(x)) excluded_.push_back(*m);
    }
    // DTSTART is the first occurrence, also when the rule would not give it.
    if (!take(start_)) return CalendarFileStatus::tooManyOccurrences;
    for (icalproperty* p = icalcomponent_get_first_property(ev_, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev_, ICAL_RDATE_PROPERTY)) {
      icaldatetimeperiodtype d = icalproperty_get_rdate(p);
      icaltimetype t = icaltime_is_null_time(d.time) ? d.period.start : d.time;
      if (icaltime_is_null_time(t)) continue;
      icaltimetype zoned = timeOf(p, ev_);  // the TZID of the property
      t.zone = zoned.zone;
      if (!take(t)) return CalendarFileStatus::tooManyOccurrences;
    }
    for (icalproperty* p = icalcomponent_get_first_property(ev_, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev_, ICAL_RRULE_PROPERTY))
      if (!expand(icalproperty_get_rrule(p))) return CalendarFileStatus::tooManyOccurrences;
    return CalendarFileStatus::ok;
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
    if (!e || !calendarMoment(WallClock::to_time_t(*e))) return false;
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

CalendarFileStatus readEvents(icalcomponent* root, WallTime from, WallTime to, std::vector<CalendarEvent>& out) {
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
    CalendarFileStatus st = EventReader(ev, from, to, out).read(mine);
    if (st != CalendarFileStatus::ok) return st;
  }
  return CalendarFileStatus::ok;
}

// The whole file, or none when it cannot be read or is too large.
std::optional<std::string> contents(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxFileBytes;
  char chunk[65536];
  while (ok) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    ok = bytes.size() <= kMaxFileBytes;  // a file that grew while read
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace

CalendarFileStatus readIcalFile(const char* path, WallTime from, WallTime to, std::vector<CalendarEvent>& out) {
  auto bytes = contents(path);
  if (!bytes) return CalendarFileStatus::unreadable;
  std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(bytes->c_str()));
  if (!root) return CalendarFileStatus::ok;
  return readEvents(root.get(), from, to, out);
}

}  // namespace brim

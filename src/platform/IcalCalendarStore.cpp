#include "platform/CalendarStore.h"

#include "base/GlibHandles.h"

#include <glib.h>
#include <libical/ical.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace brim {
namespace {

namespace fs = std::filesystem;

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// Local wall-clock fields to a moment (floating times and dates are the
// user's local time).
WallTime localMoment(const icaltimetype& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.is_date ? 0 : t.hour;
  tm.tm_min = t.is_date ? 0 : t.minute;
  tm.tm_sec = t.is_date ? 0 : t.second;
  tm.tm_isdst = -1;
  return WallClock::from_time_t(std::mktime(&tm));
}

WallTime moment(const icaltimetype& t) {
  if (t.is_date || (!icaltime_is_utc(t) && !t.zone)) return localMoment(t);
  return WallClock::from_time_t(icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone()));
}

struct Collect {
  std::vector<CalendarEvent>* out;
  std::string title;
};

void collectSpan(icalcomponent*, struct icaltime_span* span, void* data) {
  auto* c = static_cast<Collect*>(data);
  c->out->push_back({c->title, WallClock::from_time_t(span->start), WallClock::from_time_t(span->end)});
}

void readEvent(icalcomponent* ev, WallTime from, WallTime to, std::vector<CalendarEvent>& out) {
  const char* summary = icalcomponent_get_summary(ev);
  std::string title = summary ? summary : "";
  icaltimetype start = icalcomponent_get_dtstart(ev);
  if (icaltime_is_null_time(start)) return;
  bool recurs = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY) ||
                icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY);
  if (recurs) {
    Collect c{&out, title};
    icaltimetype a = icaltime_from_timet_with_zone(WallClock::to_time_t(from), 0, icaltimezone_get_utc_timezone());
    icaltimetype b = icaltime_from_timet_with_zone(WallClock::to_time_t(to), 0, icaltimezone_get_utc_timezone());
    icalcomponent_foreach_recurrence(ev, a, b, collectSpan, &c);
    return;
  }
  WallTime s = moment(start);
  icaltimetype endT = icalcomponent_get_dtend(ev);  // DTEND, else DTSTART + DURATION
  WallTime e = icaltime_is_null_time(endT) ? (start.is_date ? s + std::chrono::hours(24) : s) : moment(endT);
  if (e < s) e = s;
  // Events that overlap the range; an instant event counts when it lies in it.
  if (s < to && (e > from || (e == s && s >= from))) out.push_back({title, s, e});
}

void readFile(const fs::path& file, WallTime from, WallTime to, std::vector<CalendarEvent>& out) {
  gchar* contents = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &len, nullptr)) return;
  GCharPtr bytes(contents);
  std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(bytes.get()));
  if (!root) return;
  if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) {
    readEvent(root.get(), from, to, out);
    return;
  }
  for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
    readEvent(c, from, to, out);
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
  for (auto& f : files) readFile(f, from, to, out);
  return out;
}

}  // namespace brim

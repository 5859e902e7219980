/*
 * Merges calendar events from a service and from two groups of files. The own files are read for
 * every answer, while the service's files fill in when the service gives none. A caller that
 * passes an early callback can get a provisional list before the service is asked: the service's
 * last answer, kept under mutex_, or else the files.
 */
#include "platform/CalendarStore.h"

#include <glib.h>

#include <filesystem>

namespace brim {

std::shared_ptr<DesktopCalendarStore> DesktopCalendarStore::system() {
  std::filesystem::path data = g_get_user_data_dir();
  return std::make_shared<DesktopCalendarStore>(
      std::make_shared<EdsCalendarStore>(),
      std::make_shared<IcalCalendarStore>(std::vector<std::string>{(data / "brimlet" / "calendars").string()}),
      std::make_shared<IcalCalendarStore>(std::vector<std::string>{(data / "evolution" / "calendar").string()}));
}

void DesktopCalendarStore::requestAccess(std::function<void(bool)> done) {
  // Whether the service answers shows at each read.
  done(true);
}

namespace {

using List = std::optional<std::vector<CalendarEvent>>;

// Both lists one after the other; none when both are none.
List joined(List first, const List& second) {
  // An empty list counts as an answer: joined with none it stays an empty list.
  if (!second) return first;
  if (!first) return second;
  first->insert(first->end(), second->begin(), second->end());
  return first;
}

// The events of a list that overlap [from, to).
std::vector<CalendarEvent> within(const std::vector<CalendarEvent>& list, WallTime from, WallTime to) {
  std::vector<CalendarEvent> out;
  // The last test keeps an event without length that sits right at from: with start, end and from
  // all 10:00, end > from fails but start >= from holds.
  for (auto& e : list)
    if (e.start < to && (e.end > from || e.start >= from)) out.push_back(e);
  return out;
}

}  // namespace

std::optional<std::vector<CalendarEvent>> DesktopCalendarStore::events(WallTime from, WallTime to) {
  return eventsInStages(from, to, nullptr);
}

std::optional<std::vector<CalendarEvent>> DesktopCalendarStore::eventsInStages(WallTime from, WallTime to,
                                                                               const EarlyEvents& early) {
  const List own = ownFiles_->events(from, to);
  List serviceFiles;
  bool serviceFilesRead = false;
  if (early) {
    List lastService;
    {
      // Held just for the copy, so neither early nor the reads run under the lock.
      std::lock_guard lock(mutex_);
      if (lastService_) lastService = within(*lastService_, from, to);
    }
    List first;
    if (lastService) {
      first = joined(lastService, own);
    } else {
      serviceFiles = serviceFiles_->events(from, to);
      serviceFilesRead = true;
      first = joined(own, serviceFiles);
    }
    if (first) early(*first);
  }
  List service = service_->events(from, to);
  {
    std::lock_guard lock(mutex_);
    // None is stored as well, so after a failed read the next early list comes from the files.
    lastService_ = service;
  }
  if (service) return joined(service, own);
  // The flag tells whether the early pass read these, since that read may itself have given none.
  if (!serviceFilesRead) serviceFiles = serviceFiles_->events(from, to);
  return joined(own, serviceFiles);
}

}  // namespace brim

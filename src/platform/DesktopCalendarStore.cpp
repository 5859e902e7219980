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

std::optional<std::vector<CalendarEvent>> DesktopCalendarStore::events(WallTime from, WallTime to) {
  auto found = service_->events(from, to);
  auto add = [&](std::optional<std::vector<CalendarEvent>> more) {
    if (!more) return;
    if (!found) found = std::vector<CalendarEvent>{};
    found->insert(found->end(), more->begin(), more->end());
  };
  const bool serviceAnswered = found.has_value();
  add(ownFiles_->events(from, to));
  if (!serviceAnswered) add(serviceFiles_->events(from, to));
  return found;
}

}  // namespace brim

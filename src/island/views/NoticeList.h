#pragma once
// The notice list of the home tab: its header ("Dernières notifications",
// "Tout effacer"), one row per notice (icon, title with count, body, age,
// dismiss button; tapping opens it) and the empty text. A plain value.
// Main thread only.
#include "base/MainQueue.h"
#include "island/kit/AppIcons.h"
#include "notices/VeyNotif.h"
#include "platform/Screens.h"
#include "ui/View.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace brim {

// What the list's controls do.
struct NoticeActions {
  std::function<void()> clear;
  std::function<void(const VeyNotif&)> dismiss;
  std::function<void(const VeyNotif&)> open;
};

class NoticeList {
 public:
  // icons and screens must outlive the views built. now: what the rows'
  // ages are measured from.
  NoticeList(const std::vector<VeyNotif>& notices, WallTime now, ui::Color accent, NoticeActions actions,
             AppIcons& icons, const Screens& screens)
      : notices_(notices), now_(now), accent_(accent), actions_(std::move(actions)), icons_(icons), screens_(screens) {}

  // The header, then the newest `shown` rows (or the empty text), then room.
  ui::View body(std::size_t shown, double titleSize) const;
  ui::View header(double size) const;
  ui::View row(const VeyNotif& n, double titleSize) const;

  // How long ago `date` was, in French, as of `now`.
  static std::string relTime(WallTime date, WallTime now);

 private:
  const std::vector<VeyNotif>& notices_;
  WallTime now_;
  ui::Color accent_;
  NoticeActions actions_;
  AppIcons& icons_;
  const Screens& screens_;
};

}  // namespace brim

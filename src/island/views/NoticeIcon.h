#pragma once
// The icon of a notice, shared by the banner, the list rows and the wings:
// the icon of the application that sent it, else that of an installed
// application of its kind (a mail client for a mail), a lock tile for the
// sibling messaging app, a disk tile (with an eject badge once the disk is
// gone), else the mascot. A plain value. Main thread only.
#include "island/kit/AppIcons.h"
#include "notices/VeyNotif.h"
#include "platform/Screens.h"
#include "ui/View.h"

namespace brim {

class NoticeIcon {
 public:
  // icons and screens must outlive the views built.
  NoticeIcon(const VeyNotif& notice, double size, AppIcons& icons, const Screens& screens, ui::Color accent)
      : notice_(notice), size_(size), icons_(icons), screens_(screens), accent_(accent) {}

  ui::View body() const;

 private:
  VeyNotif notice_;
  double size_;
  AppIcons& icons_;
  const Screens& screens_;
  ui::Color accent_;
};

}  // namespace brim

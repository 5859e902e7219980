#pragma once
// The notice banner of the collapsed island: the newest notice under the
// notch (icon, title with its repeat count, source, body), tapping opens it;
// the volume overlay below while it shows. A plain value. Main thread only.
#include "island/kit/AppIcons.h"
#include "island/views/VolumeOverlay.h"
#include "notices/VeyNotif.h"
#include "platform/Screens.h"
#include "ui/View.h"

#include <functional>
#include <optional>

namespace brim {

class NotifBanner {
 public:
  struct Inputs {
    std::optional<VeyNotif> newest;  // none: only the overlay, if any
    double notchH = 32;
    double height = 90;  // the island's height
    std::optional<VolumeOverlay> overlay;
    ui::Color accent;
    std::function<void(const VeyNotif&)> open;
  };

  // icons and screens must outlive the views built.
  NotifBanner(Inputs inputs, AppIcons& icons, const Screens& screens)
      : in_(std::move(inputs)), icons_(icons), screens_(screens) {}

  ui::View body() const;

  // Blurred, shrunk towards the top and faded: how the banner and each new
  // notice row come and go.
  static ui::Transition bannerContent();

 private:
  Inputs in_;
  AppIcons& icons_;
  const Screens& screens_;
};

}  // namespace brim

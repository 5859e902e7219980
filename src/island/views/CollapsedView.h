#pragma once
// What the collapsed island shows without a banner: the volume or
// brightness overlay, the live activity in the wings beside the notch (the
// cover and the equalizer, or the sibling app's icon and unread badge), the
// mascot peeking at a dragged file, or nothing. A plain value. Main thread only.
#include "island/kit/AppIcons.h"
#include "island/views/VolumeOverlay.h"
#include "platform/Screens.h"
#include "ui/Image.h"
#include "ui/View.h"

#include <optional>

namespace brim {

class CollapsedView {
 public:
  struct Inputs {
    double notchW = 180, notchH = 32;
    std::optional<VolumeOverlay> overlay;  // none: no overlay shows
    bool playing = false;
    int unreadBadge = 0;  // 0: no badge
    bool dropHover = false;
    ui::Color accent;
    std::optional<ui::Image> cover;
  };

  // icons and screens must outlive the views built.
  CollapsedView(Inputs inputs, AppIcons& icons, const Screens& screens)
      : in_(std::move(inputs)), icons_(icons), screens_(screens) {}

  ui::View body() const;
  ui::View unreadBadge() const;

 private:
  ui::View parlorinIcon() const;

  Inputs in_;
  AppIcons& icons_;
  const Screens& screens_;
};

}  // namespace brim

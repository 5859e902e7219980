#pragma once
// What the island is showing: expanded or not, the current view, its sizes,
// the banner flags, the sibling app's unread counters and the drag flags,
// with the values derived from them (each defined here once). The notice
// queue, the pointer tick and the views write it; the window and the views
// read it.
//
// Main thread only.
#include "base/Geometry.h"
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "island/state/AppView.h"
#include "system/SystemValues.h"

#include <limits>
#include <optional>
#include <string>

namespace brim {

class IslandState : public ObservableObject {
 public:
  // What the derived values read besides the island's own state: the track
  // (playing), the overlay flags (hudActive) and the updater's offer (the
  // room of the update banner). All must outlive the state.
  struct Sources {
    const Published<std::optional<MusicInfo>>& music;
    const Published<bool>& showVolumeHUD;
    const Published<bool>& showBrightnessHUD;
    const Published<std::optional<std::string>>& updateAvailable;
  };
  explicit IslandState(Sources sources) : sources_(sources) {}
  IslandState(const IslandState&) = delete;
  IslandState& operator=(const IslandState&) = delete;

  Published<bool> expanded{this, false};
  Published<AppView> view{this, AppView::home};
  Published<double> notchW{this, 180};
  Published<double> notchH{this, 32};
  Published<double> viewHeight{this, 260};
  Published<double> screenW{this, 1440};
  Published<bool> theater{this, false};
  Published<Size> theaterSize{this, Size{1100, 640}};
  // The tallest the island may be: the panel's height less its margin.
  Published<double> maxHeight{this, std::numeric_limits<double>::infinity()};
  Published<bool> showNotifBanner{this, false};
  Published<bool> bannerLeaving{this, false};
  Published<int> parlorinUnread{this, 0};
  Published<int> parlorinSeen{this, 0};
  Published<bool> dropHover{this, false};
  Published<bool> isDragging{this, false};
  Published<bool> showPlayer{this, true};
  // The pointer tick's own: the grown island the pointer was last in while
  // open. A view that shrinks the island under a resting pointer (a button
  // that leads to a smaller view) leaves it open until the pointer leaves
  // that rectangle or enters the new one. Not published: nothing redraws.
  std::optional<Rect> pointerHeld;

  // Writes only when the value differs, so observers hear of real changes.
  template <class T, class V>
  void set(Published<T> IslandState::*member, V&& value) {
    (this->*member).setIfChanged(T(std::forward<V>(value)));
  }

  bool hudActive() const { return *sources_.showVolumeHUD || *sources_.showBrightnessHUD; }
  bool playing() const { return sources_.music->has_value() && (*sources_.music)->playing; }
  bool homePlayer() const { return playing() && *showPlayer; }
  int parlorinBadge() const { return *parlorinUnread > *parlorinSeen ? *parlorinUnread : 0; }
  bool bannerShown() const { return *view == AppView::notification && *showNotifBanner; }
  // The island shows something: the window takes the pointer over it.
  bool islandVisible() const {
    return *expanded || hudActive() || playing() || parlorinBadge() > 0 || *showNotifBanner || *dropHover;
  }
  // Drawn at all: visible, or the banner still leaving.
  bool live() const { return islandVisible() || *bannerLeaving; }
  // The island's size: the size table plus the room of the update banner.
  Size shape() const;

  // For work posted past the state's life (a view's later turn).
  WeakPtr<IslandState> weakPtr() const { return weak_.get(); }

 private:
  Sources sources_;
  WeakPtrFactory<IslandState> weak_{this};
};

}  // namespace brim

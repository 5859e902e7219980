/*
 * Copies the published values into a plain snapshot, has the size table answer, then adds the
 * update banner's room on the home view.
 */
#include "island/state/IslandState.h"

#include "island/state/Island.h"

#include <algorithm>

namespace brim {

Size IslandState::shape() const {
  Island::State s;
  s.expanded = *expanded;
  s.view = *view;
  s.playing = playing();
  s.badge = parlorinBadge() > 0;
  s.hud = hudActive();
  s.notifBanner = *showNotifBanner;
  s.notchW = *notchW;
  s.notchH = *notchH;
  s.vh = *viewHeight;
  s.theater = *theater;
  s.theaterSize = *theaterSize;
  s.player = homePlayer();
  Size size = Island::shapeSize(s);
  if (*expanded && *view == AppView::home && !homePlayer() && sources_.updateAvailable->has_value()) size.height += 30;
  // The cap comes last, so it also limits the added 30.
  size.height = std::min(size.height, *maxHeight);
  return size;
}

}  // namespace brim

/*
 * Decides from the pointer and the screen whether the island opens, closes or takes a drop. Each
 * tick handles one of three cases, theater, notification or the ordinary views, and then passes
 * the resulting height to the suite. Between ticks, pointerHeld remembers the rectangle that keeps
 * an open island open, and isDragging, set by dragged and cleared by mouseUp, feeds the drop
 * highlight.
 */
#include "app/PointerTick.h"

#include "app/AppRoot.h"

namespace brim {

// On a 1440 × 900 frame at the origin, a 180 × 32 shape gives x 630 and y 868, its bottom edge.
Rect PointerTick::islandRect(const Rect& frame, Size shape) {
  return {frame.midX() - shape.width / 2, frame.maxY() - shape.height, shape.width, shape.height};
}

Rect PointerTick::hotZone(const Rect& frame) {
  return {frame.midX() - kHotZoneW / 2, frame.maxY() - kHotZoneH, kHotZoneW, kHotZoneH};
}

Rect PointerTick::inputRect(const Rect& panel, std::optional<Rect> frame, const IslandState& s) {
  const Rect screen = frame.value_or(panel);
  Rect global = hotZone(screen);
  // The grown island while it shows, or while a drag may end on it.
  if (s.islandVisible() || *s.expanded || *s.theater || *s.isDragging)
    global = global.united(grownRect(islandRect(screen, s.shape())));
  // Window points: from the panel's top-left corner, y down.
  return {global.x - panel.x, panel.maxY() - global.maxY(), global.width, global.height};
}

void PointerTick::tick(AppRoot& root, std::optional<Rect> frame, Point p) {
  if (!frame) return;
  IslandState& s = root.island;
  const Rect island = islandRect(*frame, s.shape());
  const Rect grown = grownRect(island);

  // Theater comes first and holds the island open wherever the pointer is.
  if (*s.theater) {
    s.pointerHeld.reset();
    s.set(&IslandState::expanded, true);
    s.set(&IslandState::dropHover, false);
  } else if (*s.view == AppView::notification) {
    s.pointerHeld.reset();
    // Reaching the banner opens the island on home. Otherwise an open island collapses, and a
    // closed one keeps the notification view until showNotifBanner drops.
    if (grown.contains(p)) {
      s.set(&IslandState::view, AppView::home);
      s.set(&IslandState::expanded, true);
    } else if (*s.expanded) {
      s.set(&IslandState::expanded, false);
      s.set(&IslandState::view, AppView::home);
    } else if (!*s.showNotifBanner) {
      s.set(&IslandState::view, AppView::home);
    }
    s.set(&IslandState::dropHover, false);
  } else {
    bool wasExpanded = *s.expanded;
    if (wasExpanded && grown.contains(p)) {
      // Refreshed while the pointer is inside, so when the island shrinks the next branch still
      // has the larger rectangle to test against.
      s.pointerHeld = grown;
    } else if (wasExpanded && s.pointerHeld && s.pointerHeld->contains(p)) {
      // The island shrank under the pointer, which has not left it.
    } else if (wasExpanded) {
      s.pointerHeld.reset();
      s.set(&IslandState::expanded, false);
    } else {
      s.pointerHeld.reset();
      // Opening depends on the fixed hot zone, not on the size of the island.
      if (hotZone(*frame).contains(p)) s.set(&IslandState::expanded, true);
    }
    // The ungrown rectangle, the same one mouseUp tests before it takes a drop.
    s.set(&IslandState::dropHover, *s.isDragging && island.contains(p));
  }

  // The shape is asked for again because the branches above may have changed the state.
  root.suite.update(s.islandVisible() ? s.shape().height : *s.notchH);
}

void PointerTick::closeAll(AppRoot& root) {
  IslandState& s = root.island;
  s.theater = false;
  s.view = AppView::home;
  s.expanded = false;
}

bool PointerTick::mouseUp(AppRoot& root, std::optional<Rect> frame, Point p, long changeCount,
                          long& lastChangeCount, const std::vector<std::string>& fileURLs) {
  IslandState& s = root.island;
  s.set(&IslandState::isDragging, false);
  if (!frame) return false;
  if (changeCount == lastChangeCount) return false;
  // Recorded before the position is tested, so a release outside the island uses up this change
  // count too.
  lastChangeCount = changeCount;
  if (!islandRect(*frame, s.shape()).contains(p)) return false;
  if (fileURLs.empty()) return false;
  // The shelf and the view change later, on the main queue, so true is returned before the files
  // are added. The lambda holds its own copy of fileURLs, as the caller's list may be gone by
  // then.
  MainQueue::main().post(weakly(root.weakPtr(), [fileURLs](AppRoot& r) {
    r.shelf.add(fileURLs);
    r.island.view = AppView::drop;
    r.island.expanded = true;
  }));
  return true;
}

void PointerTick::dragged(AppRoot& root, bool carriesFileURLs) { root.island.set(&IslandState::isDragging, carriesFileURLs); }

}  // namespace brim

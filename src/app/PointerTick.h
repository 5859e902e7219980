#pragma once
// What each 1/30 s tick, Esc and a file drop do to the island, decided from
// the pointer and the screen in global points (origin bottom-left, y up).
// The on-screen layer calls these with what X11 reports.
//
// Main thread only.
#include "base/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace brim {

class AppRoot;
class IslandState;

class PointerTick {
 public:
  static constexpr double kGrow = 16;
  static constexpr double kHotZoneW = 300;
  static constexpr double kHotZoneH = 44;

  // The island hanging centred from the top edge of the screen frame.
  static Rect islandRect(const Rect& frame, Size shape);
  static Rect grownRect(const Rect& island) { return island.grownBy(kGrow); }
  static Rect hotZone(const Rect& frame);

  // Where the pointer can be seen only over the island's own window (its
  // frame: panel, global points, y up), the part of the window (window points, y down) that must take it for the
  // tick to decide as it would seeing the pointer everywhere: the hot zone
  // at rest, and the grown island too while it shows something.
  static Rect inputRect(const Rect& panel, std::optional<Rect> frame, const IslandState& s);

  // One tick. frame is the panel's screen (else the main screen); none when
  // there is no screen. The caller skips ticks entirely in demo mode.
  // The open island closes when the pointer leaves its grown rectangle; one
  // that shrank under the pointer waits until the pointer leaves the
  // rectangle it was in (IslandState::pointerHeld).
  static void tick(AppRoot& root, std::optional<Rect> frame, Point pointer);

  // Esc anywhere: theater off, home, collapsed. The caller then reorders the panel.
  static void closeAll(AppRoot& root);

  // Left mouse up. Takes a drop at most once per drag (the drag pasteboard's
  // change count); files dropped inside the island go on the shelf and open
  // the drop tab. Returns whether the drop was taken.
  static bool mouseUp(AppRoot& root, std::optional<Rect> frame, Point pointer, long changeCount,
                      long& lastChangeCount, const std::vector<std::string>& fileURLs);

  // Left mouse dragged in another application.
  static void dragged(AppRoot& root, bool carriesFileURLs);
};

}  // namespace brim

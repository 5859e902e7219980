#pragma once
// What a view covers on screen, for windows that must be cut to it (a
// screen without a compositor shows transparent pixels black).
#include "ui/Path.h"

#include <optional>
#include <string_view>
#include <vector>

namespace brim::ui {

class ViewHost;

// The outline the view tagged `tag` is drawn within, as laid out now: the
// first clip shape down its modifier chain (else its frame), in host
// points. None when no view has the tag or it is drawn fully transparent.
// For a view with no offset, scale or rotation above it.
std::optional<Path> drawnOutline(const ViewHost& host, std::string_view tag);

// Which pixels an outline covers: those whose centre lies inside (a window
// whose transparent pixels show black keeps only what is drawn opaque), or
// every pixel it touches (a compositor blends the smoothed edge).
enum class PixelRule { centre, touched };

// The whole pixels an outline covers, as rectangles in points at scale 1,
// rows of the same extent merged. Empty for none.
std::vector<Rect> pixelRects(const std::optional<Path>& outline, PixelRule rule = PixelRule::centre);

}  // namespace brim::ui

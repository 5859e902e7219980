#pragma once
// What of the island's window differs by the way it reaches the screen (an
// X window, an X window through XWayland, a Wayland layer surface): how it
// is placed and shown, which part takes the pointer, how it takes the
// keyboard and gives it back, how it stays in front, and whether the
// island's outline cuts it. GtkIslandPanel draws the same on every path and
// holds one of these, chosen once at start. Main thread only.
#include "base/Geometry.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

namespace brim {

class PanelSurface {
 public:
  virtual ~PanelSurface() = default;

  // What the window holds: the panel's layer itself, or something around it.
  virtual GtkWidget* content(GtkWidget* layer) { return layer; }
  // The window's native window exists now.
  virtual void realized() = 0;
  // Places the panel on the frame (global points, y up) and shows the
  // window, without activating the application; again: moves it there.
  virtual void show(const Rect& frame) = 0;
  virtual void orderOutAndIn() = 0;
  virtual void setInFront(bool front) = 0;
  virtual void makeKey() = 0;
  virtual void resignKey() = 0;
  // The part of the panel that takes the pointer (panel points, y down);
  // none: clicks go through everywhere.
  virtual void setInput(std::optional<Rect> rect) = 0;
  // Whether the island's outline cuts the window (nothing outside it exists
  // for the display server), else its transparent pixels stand for it.
  virtual bool cutsToShape() const { return false; }
  // Cuts the realized window to these pixels (panel points, y down), where
  // cutsToShape().
  virtual void cut(const std::vector<Rect>&) {}
  // Whether transparent pixels show as such.
  virtual bool composited() const = 0;
  virtual bool seesPointerOnlyOverItself() const = 0;
  // Where the window's top-left corner is in the panel (panel points, y down).
  virtual Point windowOrigin() const { return {}; }
  // The pointer pressed over the window (where seesPointerOnlyOverItself()).
  virtual void pressed() {}
  // The pointer released over the window (where seesPointerOnlyOverItself()).
  virtual void released() {}
  // The display server closed the window (a layer surface whose output
  // went): the window stays ours, and shows again on the next show().
  virtual void closed() {}

  // The window moved or changed its size of itself: the screen under it may
  // be another.
  std::function<void()> onMoved;

 protected:
  // The window takes the pointer inside the rectangle only (window points),
  // every pixel it touches included.
  static void takePointerIn(GtkWidget* window, const std::optional<Rect>& rect);
  // Every pixel the rectangle touches (window points), empty for none; the
  // caller destroys it.
  static cairo_region_t* pointerRegion(const std::optional<Rect>& rect);
};

}  // namespace brim

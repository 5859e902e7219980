#pragma once
// The island's window: borderless, transparent, above every window while
// the island shows something, on every workspace, out of the taskbar,
// never activating the application unless asked. Coordinates inside it are points with y down. Main thread only.
#include "base/Geometry.h"
#include "base/Published.h"
#include "ui/NativeView.h"
#include "ui/TextField.h"
#include "ui/ViewHost.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class WebView;

class IslandWindow {
 public:
  virtual ~IslandWindow() = default;
  // Places the window on the rectangle (global points, y up) and shows it
  // without activating the application; again: moves it there.
  virtual void show(const Rect& frame) = 0;
  virtual void orderOutAndIn() = 0;
  // While true the window stays in front of every other window, a focused
  // full-screen one included: raised now, and again whenever the window
  // manager brings another window up. At rest it may stay behind.
  virtual void setInFront(bool front) = 0;
  virtual void makeKey() = 0;
  // Gives the keyboard back to the window that had it before makeKey(), when
  // this window still has it.
  virtual void resignKey() = 0;
  // The part of the window that takes the pointer (window points, y down);
  // none: clicks go through to what is below everywhere.
  virtual void setInputRect(std::optional<Rect> rect) = 0;
  // The frame of the screen the window is on (global points, y up).
  virtual std::optional<Rect> screenFrame() const = 0;
  virtual void redraw() = 0;
  // Whether the screen has a compositor. Without one, transparent pixels
  // show black.
  virtual bool composited() const = 0;
  // The window's shape, in whole pixels (window points, y down): the
  // island's outline, with or without a compositor, so that nothing else of
  // the window exists for the X server. Empty: cut to nothing.
  virtual void setShape(std::vector<Rect> pixels) = 0;
  // The view tree the window shows (null: none). The window draws the
  // host's frames when something in them changed, paced by the screen, and
  // routes the pointer to it. The host outlives its binding.
  virtual void setViewHost(ui::ViewHost* host) = 0;
  // Device pixels per point.
  virtual double scaleFactor() const { return 1; }
  // Whether the pointer can be seen only over the window itself (a Wayland
  // session): the window then takes the pointer over the hot zone at rest,
  // and reports what it sees through onPointer.
  virtual bool seesPointerOnlyOverItself() const { return false; }

  // The tree's native children live in a layer above the drawing; they must
  // go before the window does.
  // A web view's page; it keeps the keyboard focus it takes, and while it
  // shows cut to a round outline the window is cut to it too (one page at a
  // time). Null for a view that has no widget (a fake).
  virtual std::shared_ptr<ui::NativeView> hostWebView(WebView& view) = 0;
  // A piece of the tree drawn above the native children; observe: what rebuilds it.
  using Observe = std::function<std::vector<Subscription>(ui::ViewHost&)>;
  virtual std::shared_ptr<ui::NativeView> hostPainted(ui::ViewHost::Root root, Observe observe) = 0;
  // A one-line entry.
  virtual std::unique_ptr<ui::TextField> hostTextField(const ui::TextFieldStyle& style) = 0;

  // Before and after each frame the window draws of its view host.
  std::function<void()> onFrameBegins;
  std::function<void()> onFrameDrawn;
  // Each time a frame has laid the view host out, before its pixels reach
  // the screen and whether or not they do: the owner sets the shape here.
  std::function<void()> onFrameLaidOut;
  // A window cut to nothing is never asked to draw, and a compositor that
  // comes or goes changes the shape's edge: the owner lays its view out on
  // a later turn and sets the shape again.
  std::function<void()> onNeedsRegion;
  // A screen came or went, or one changed its size, place, work area or
  // scale, or the window moved to a screen of another scale: the owner
  // places the window again (show with the new frame). May come several
  // times in one turn.
  std::function<void()> onScreensChanged;
  // Esc while the window has the keyboard: the key goes no further.
  std::function<void()> onEscapeKey;
  // The pointer over the window, where seesPointerOnlyOverItself(): global
  // points, y up.
  struct PointerEvent {
    enum class Kind { enter, motion, leave, press, release, dragMotion, dragEnd, drop };
    Kind kind = Kind::motion;
    Point at;
    bool leftButton = false;
    bool carriesFiles = false;
  };
  std::function<void(const PointerEvent&)> onPointer;
  // Files dropped on the window: their URLs and where (window points, y down).
  std::function<void(const std::vector<std::string>& urls, Point where)> onFileDrop;
};

}  // namespace brim

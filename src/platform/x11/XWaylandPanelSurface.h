#pragma once
// The island's panel as an unmanaged X window through XWayland, in a
// Wayland session whose compositor offers no layer surface. The X input
// shape does not reach the compositor, so the window is only as large as
// the part of the panel that takes the pointer: the panel's content scrolls
// inside it, so that the window's rectangle is that part. The compositor
// gives the keyboard to an X window and takes it back by its type and its
// maps alone. Main thread only.
#include "base/MainQueue.h"
#include "platform/PanelSurface.h"
#include "platform/x11/UnmanagedXWindow.h"

namespace brim {

class XWaylandPanelSurface final : public PanelSurface {
 public:
  explicit XWaylandPanelSurface(GtkWidget* window) : window_(window), xwindow_(window) {}

  GtkWidget* content(GtkWidget* layer) override;
  void realized() override;
  void show(const Rect& frame) override;
  void orderOutAndIn() override;
  void setInFront(bool front) override;
  // The island takes the keyboard when the user clicks into it, never from
  // the window the user types in because the pointer passed by; the
  // compositor undoes an X focus it did not give anyway.
  void makeKey() override {}
  void resignKey() override;
  void setInput(std::optional<Rect> rect) override;
  // A Wayland compositor blends every surface, XWayland's windows included,
  // whether or not an X compositing manager is named.
  bool composited() const override { return true; }
  bool seesPointerOnlyOverItself() const override { return true; }
  Point windowOrigin() const override { return {windowRect_.x, windowRect_.y}; }
  void released() override;

 private:
  void fit();
  void clickTakesKeyboard(bool on);
  void remapWithoutKeyboard();
  bool compositorGivesKeyboard() const;
  bool holdsXFocus() const;

  GtkWidget* window_;
  UnmanagedXWindow xwindow_;
  GtkWidget* scroller_ = nullptr;
  GtkWidget* layer_ = nullptr;
  Rect windowRect_;  // the window's part of the panel (panel points, y down)
  Rect panelFrame_;  // where the panel is (global points, y up)
  std::optional<Rect> input_;
  Timer keyboardAfterClick_;
};

}  // namespace brim

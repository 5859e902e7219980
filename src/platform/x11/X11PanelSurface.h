#pragma once
// The island's panel as an unmanaged X window over an X11 desktop: as large
// as the panel, cut to the island's outline, taking the pointer in the
// input rectangle only, taking the keyboard itself and giving it back to
// the window that had it. Main thread only.
#include "platform/PanelSurface.h"
#include "platform/x11/UnmanagedXWindow.h"

namespace brim {

class X11PanelSurface final : public PanelSurface {
 public:
  explicit X11PanelSurface(GtkWidget* window) : window_(window), xwindow_(window) {}

  void realized() override;
  void show(const Rect& frame) override;
  void orderOutAndIn() override;
  void setInFront(bool front) override { xwindow_.setInFront(front); }
  void makeKey() override;
  void resignKey() override;
  void setInput(std::optional<Rect> rect) override;
  bool cutsToShape() const override { return true; }
  void cut(const std::vector<Rect>& pixels) override;
  bool composited() const override;
  bool seesPointerOnlyOverItself() const override { return false; }

 private:
  GtkWidget* window_;
  UnmanagedXWindow xwindow_;
  std::optional<Rect> input_;
  bool shown_ = false;
  // Who had the keyboard before makeKey() (X window ids): the window
  // manager's active window, and the X focus (what a screen without a
  // window manager has).
  unsigned long previousActive_ = 0, previousFocus_ = 0;
};

}  // namespace brim

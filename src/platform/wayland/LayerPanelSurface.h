#pragma once
// The island's panel as a Wayland layer surface (see LayerSurface.h): the
// compositor places it, it is above every window already, and it holds the
// keyboard from a click into it until it gives it back. Nothing cuts the
// surface: its transparent pixels stand for the island's outline. Main
// thread only.
#include "platform/PanelSurface.h"

namespace brim {

class LayerPanelSurface final : public PanelSurface {
 public:
  // Before the window is realized.
  explicit LayerPanelSurface(GtkWidget* window);

  void realized() override { takePointer(); }
  void show(const Rect& frame) override;
  // A layer surface is never the active window: giving the keyboard back is all.
  void orderOutAndIn() override { resignKey(); }
  // The overlay layer is above every window already.
  void setInFront(bool) override {}
  // The keyboard comes with a click into the surface (pressed()), never
  // from the window the user types in because the pointer passed by.
  void makeKey() override {}
  void resignKey() override;
  void setInput(std::optional<Rect> rect) override;
  bool composited() const override { return true; }
  bool seesPointerOnlyOverItself() const override { return true; }
  void pressed() override;
  // A layer surface whose output went is closed by the compositor.
  void closed() override { closed_ = true; }

 private:
  void takePointer();

  GtkWidget* window_;
  std::optional<Rect> input_;
  bool shown_ = false;
  bool closed_ = false;
};

}  // namespace brim

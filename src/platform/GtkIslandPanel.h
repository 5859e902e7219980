#pragma once
// The island's window on X11, through XWayland, or as a Wayland layer
// surface (the path chosen at start), drawing its view host through the GTK
// view driver. What differs by the path is its PanelSurface's (under x11/
// and wayland/); the drawing, the pointer it sees and the drops are the
// same on every path. Main thread only.
#include "platform/IslandWindow.h"

#include <memory>

namespace brim {

class GtkIslandPanel final : public IslandWindow {
 public:
  GtkIslandPanel();
  ~GtkIslandPanel() override;
  void show(const Rect& frame) override;
  void orderOutAndIn() override;
  void setInFront(bool front) override;
  void makeKey() override;
  void resignKey() override;
  void setInputRect(std::optional<Rect> rect) override;
  std::optional<Rect> screenFrame() const override;
  void redraw() override;
  bool composited() const override;
  void setShape(std::vector<Rect> pixels) override;
  void setViewHost(ui::ViewHost* host) override;
  double scaleFactor() const override;
  bool seesPointerOnlyOverItself() const override;
  std::shared_ptr<ui::NativeView> hostWebView(WebView& view) override;
  std::shared_ptr<ui::NativeView> hostPainted(ui::ViewHost::Root root, Observe observe) override;
  std::unique_ptr<ui::TextField> hostTextField(const ui::TextFieldStyle& style) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brim

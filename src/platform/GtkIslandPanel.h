#pragma once
#include "platform/IslandWindow.h"

#include <memory>

namespace brim {

class GtkIslandPanel final : public IslandWindow {
 public:
  GtkIslandPanel();
  ~GtkIslandPanel() override;
  void show(const Rect& frame) override;
  void orderOutAndIn() override;
  void makeKey() override;
  void resignKey() override;
  void setInputRect(std::optional<Rect> rect) override;
  std::optional<Rect> screenFrame() const override;
  void redraw() override;
  bool composited() const override;
  void setDrawnRegion(std::vector<Rect> pixels) override;
  void* contentWidget() override;
  void* nativeLayer() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brim

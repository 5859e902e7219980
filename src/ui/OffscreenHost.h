#pragma once
// The offscreen host: a view tree drawn into an image at any scale, with
// animations at their targets (a fresh host shows targets) and an injectable
// clock; for PNG output and pixel tests.
#include "ui/Bitmap.h"
#include "ui/ViewHost.h"

namespace brim::ui {

class OffscreenHost {
 public:
  OffscreenHost(ViewHost::Root root, Size size, double scale = 1, ViewHost::Clock now = {}, ViewHost::DateClock date = {});

  // Updates (rebuilding when needed) and draws a frame: only what changed
  // since the last frame is drawn again, the rest of the image is kept.
  const Bitmap& render();
  // Device pixels drawn again by the last render.
  double lastRepaintedArea() const { return repainted_; }
  // How many rectangles the last render's damage had.
  std::size_t lastDamageRects() const { return damageRects_; }
  ViewHost& host() { return host_; }
  const Bitmap& bitmap() const { return bitmap_; }

 private:
  ViewHost host_;
  Bitmap bitmap_;
  double repainted_ = 0;
  std::size_t damageRects_ = 0;
  int drawnBuild_ = -1;
};

// One view drawn once.
Bitmap renderView(const View& view, Size size, double scale = 1, WallTime date = kReferenceDate);

}  // namespace brim::ui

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

  // Updates (rebuilding when needed) and draws a frame.
  const Bitmap& render();
  ViewHost& host() { return host_; }
  const Bitmap& bitmap() const { return bitmap_; }

 private:
  ViewHost host_;
  Bitmap bitmap_;
};

// One view drawn once.
Bitmap renderView(const View& view, Size size, double scale = 1, WallTime date = kReferenceDate);

}  // namespace brim::ui

/*
 * Draws a view tree into a bitmap, either repeatedly, redrawing just the damage, or once in full.
 */
#include "ui/OffscreenHost.h"

#include "ui/Painter.h"

namespace brim::ui {

OffscreenHost::OffscreenHost(ViewHost::Root root, Size size, double scale, ViewHost::Clock now, ViewHost::DateClock date)
    : host_(std::move(root), std::move(now), std::move(date)), bitmap_(size, scale) {
  host_.setSize(size);
  // Taken from the bitmap, so that host and image agree on the scale.
  host_.setScale(bitmap_.scale());
}

const Bitmap& OffscreenHost::render() {
  host_.update();
  repainted_ = 0;
  damageRects_ = 0;
  if (host_.damage().empty() && host_.revision() == drawnBuild_) return bitmap_;
  drawnBuild_ = host_.revision();
  damageRects_ = host_.damage().size();
  repainted_ = renderRegion(bitmap_, host_.damage(), [&](Painter& p) { host_.draw(p, &host_.damage()); });
  // Cleared last, because both the region and the drawing read it.
  host_.clearDamage();
  return bitmap_;
}

Bitmap renderView(const View& view, Size size, double scale, WallTime date) {
  // The clock stands still at 0.
  ViewHost host([view](BuildContext&) { return view; }, [] { return 0.0; }, [date] { return date; });
  host.setSize(size);
  host.update();
  Bitmap out(size, scale);
  renderInto(out, [&](Painter& p) { host.draw(p); });
  return out;
}

}  // namespace brim::ui

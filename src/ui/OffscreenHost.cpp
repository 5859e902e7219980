#include "ui/OffscreenHost.h"

#include "ui/Painter.h"

namespace brim::ui {

OffscreenHost::OffscreenHost(ViewHost::Root root, Size size, double scale, ViewHost::Clock now, ViewHost::DateClock date)
    : host_(std::move(root), std::move(now), std::move(date)), bitmap_(size, scale) {
  host_.setSize(size);
}

const Bitmap& OffscreenHost::render() {
  host_.update();
  renderInto(bitmap_, [&](Painter& p) { host_.draw(p); });
  return bitmap_;
}

Bitmap renderView(const View& view, Size size, double scale, WallTime date) {
  ViewHost host([view](BuildContext&) { return view; }, [] { return 0.0; }, [date] { return date; });
  host.setSize(size);
  host.update();
  Bitmap out(size, scale);
  renderInto(out, [&](Painter& p) { host.draw(p); });
  return out;
}

}  // namespace brim::ui

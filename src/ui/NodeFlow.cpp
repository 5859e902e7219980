// Containers that wrap their children into lines.
#include "ui/Node.h"

#include "ui/NodeShared.h"
#include "ui/ViewHost.h"

#include <algorithm>

namespace brim::ui {

using namespace nodes;

std::vector<Rect> FlowNode::arrange(std::optional<double> width, RenderCache& cache, Size* total) {
  std::vector<Rect> out;
  out.reserve(children_.size());
  double limit = width.value_or(kUnbounded);
  double x = 0, y = 0, rowH = 0, maxW = 0;
  for (auto& c : children_) {
    Size s = c->fit({width, std::nullopt}, cache);
    s.width = std::min(s.width, limit);
    // The first child of a row never wraps. The slack absorbs rounding, so that a row that just
    // fits when measured does not break when placed. At width 100 with gaps of 10, children 40, 40
    // and 30 wide start at 0, 50 and, as 100 + 30 passes the limit, 0 on the next row.
    if (x > 0 && x + s.width > limit + 1e-9) {
      x = 0;
      y += rowH + vSpacing_;
      rowH = 0;
    }
    out.push_back({x, y, s.width, s.height});
    maxW = std::max(maxW, x + s.width);
    x += s.width + hSpacing_;
    rowH = std::max(rowH, s.height);
  }
  if (total) *total = {width ? std::min(*width, maxW) : maxW, children_.empty() ? 0 : y + rowH};
  return out;
}
Size FlowNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  Size total;
  arrange(p.width, cache, &total);
  return total;
}
void FlowNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  auto rects = arrange(frame.width, cache, nullptr);
  for (std::size_t i = 0; i < children_.size(); ++i)
    children_[i]->place({frame.x + rects[i].x, frame.y + rects[i].y, rects[i].width, rects[i].height}, cache);
}

// Must break lines as place() does, or the height returned would not match. With a gap of 8 and no
// width offered, items 200, 180 and 100 wide, all 20 high, give 208 + 180 = 388 on the first line
// and wrap the third: 388 by 48.
Size FluxNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  const double W = p.width.value_or(kLargeurOuverte);
  double x = 0, y = 0, line = 0, widest = 0;
  for (auto& c : children_) {
    Size t = c->sizeThatFits(Proposal::ideal(), cache);
    if (x > 0 && x + t.width > W) {
      y += line + espace_;
      x = 0;
      line = 0;
    }
    x += t.width + espace_;
    line = std::max(line, t.height);
    // x already includes the gap after this item, which does not count at a line's end.
    widest = std::max(widest, x - espace_);
  }
  return {std::min(W, widest), y + line};
}
void FluxNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  double x = frame.x, y = frame.y, line = 0;
  for (auto& c : children_) {
    Size t = c->sizeThatFits(Proposal::ideal(), cache);
    if (x > frame.x && x + t.width > frame.maxX()) {
      x = frame.x;
      y += line + espace_;
      line = 0;
    }
    c->place({x, y, t.width, t.height}, cache);
    x += t.width + espace_;
    line = std::max(line, t.height);
  }
}

}  // namespace brim::ui

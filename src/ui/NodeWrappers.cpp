// Wrappers that place their child: scrolling, padding, frames, fixed
// sizes, decorations.
#include "ui/Node.h"

#include "ui/NodeShared.h"
#include "ui/ViewHost.h"

#include <algorithm>

namespace brim::ui {

using namespace nodes;

void WrapperNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  child_->place(frame, cache);
}
// The child is asked first and wrappers add themselves after it, so the chain runs from the
// innermost node outwards. On a miss nothing is added here.
bool WrapperNode::hit(Point p, HitContext& h) {
  if (!child_->hit(p, h)) return false;
  h.chain.push_back(this);
  return true;
}

Size ScrollNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  if (axis_ == ScrollAxis::horizontal) {
    // A row: as tall as its content, as wide as offered.
    Size content = child_->fit({std::nullopt, p.height}, cache);
    return {p.width.value_or(content.width), content.height};
  }
  // The height is left open so that the content reports its full length. The scroll area itself
  // takes what is offered: content 900 tall offered 200 gives 200, and only without an offer does
  // it give 900.
  Size content = child_->fit({p.width, std::nullopt}, cache);
  return {p.width.value_or(content.width), p.height.value_or(content.height)};
}
// Reads the lengths and the frame recorded by place, so it means something only after it. Content
// of 900 in a frame of 200 can move 700; content that fits gives 0.
double ScrollNode::scrollLimit() const {
  return axis_ == ScrollAxis::horizontal ? std::max(0.0, contentWidth_ - frame_.width) : std::max(0.0, contentHeight_ - frame_.height);
}
Point ScrollNode::shift() const {
  const double o = offset ? *offset : 0;
  return axis_ == ScrollAxis::horizontal ? Point{-o, 0} : Point{0, -o};
}
void ScrollNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  if (axis_ == ScrollAxis::horizontal) {
    contentWidth_ = child_->fit({std::nullopt, frame.height}, cache).width;
    contentHeight_ = frame.height;
  } else {
    contentHeight_ = child_->fit({frame.width, std::nullopt}, cache).height;
    contentWidth_ = frame.width;
  }
  // Must follow the new frame and content lengths, which scrollLimit reads. If the content shrinks
  // to 500 in a frame of 200, an offset of 700 becomes 300, also for whoever else shares the
  // pointer.
  if (offset) *offset = std::clamp(*offset, 0.0, scrollLimit());
  // The child is placed as if unscrolled; draw, survey and hit apply the shift themselves, so its
  // frames do not depend on the offset.
  child_->place({frame.x, frame.y, contentWidth_, contentHeight_}, cache);
}
void ScrollNode::draw(Painter& p, DrawContext& dc) {
  if (culled(dc)) return;
  auto clip = p.clip(Path::rect(frame_));
  DrawContext inner = dc;
  // The visible area is worked out with the outer transform, because the viewport stays still
  // while the content moves under it.
  Rect visible = transformedBounds(dc.transform, frame_);
  inner.clip = dc.clip ? intersect(*dc.clip, visible) : visible;
  const Point d = shift();
  // The context and the painter must get the same shift: bounds are computed from the one, pixels
  // land by the other.
  inner.transform = Affine::translation(d.x, d.y).then(dc.transform);
  auto t = p.translate(d.x, d.y);
  child_->draw(p, inner);
}
// Narrows the clip and shifts the transform just as draw does, so that both see the content in the
// same position.
void ScrollNode::survey(SurveyContext& sc) {
  SurveyContext inner = sc;
  Rect visible = transformedBounds(sc.transform, frame_);
  inner.clip = sc.clip ? intersect(*sc.clip, visible) : visible;
  const Point d = shift();
  inner.transform = Affine::translation(d.x, d.y).then(sc.transform);
  child_->survey(inner);
}
bool ScrollNode::hit(Point p, HitContext& h) {
  // Content scrolled out of the frame must not answer, even though its own frame may hold the
  // point.
  if (!frame_.contains(p)) return false;
  const Point d = shift();
  // Undoes the shift: with a vertical offset of 100, a point at y 50 falls on the content at y
  // 150.
  Point inner{p.x - d.x, p.y - d.y};
  child_->hit(inner, h);  // the scroll area itself takes wheel events
  h.chain.push_back(this);
  return true;
}
void ScrollNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  rc.centreHeld = {};  // the content scrolls from its top
  std::any& slot = rc.host.stateSlot(path_, "scroll");
  // The pointer form of any_cast gives null for an empty slot or another type, so a first visit
  // starts at 0 and later ones find the same shared value.
  auto* kept = std::any_cast<std::shared_ptr<double>>(&slot);
  if (!kept || !*kept) {
    slot = std::make_shared<double>(0.0);
    // Asked again because the assignment replaced what the slot holds.
    kept = std::any_cast<std::shared_ptr<double>>(&slot);
  }
  offset = *kept;
  child_->resolve(rc);
}

Size PaddingNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  double hi = insets_.leading + insets_.trailing, vi = insets_.top + insets_.bottom;
  // An open axis stays open. An offer smaller than the insets gives the child 0, yet the padded
  // size still includes them: 10 offered with insets of 8 and 8 returns at least 16 for a child of
  // no negative size.
  Proposal inner{p.width ? std::optional(std::max(0.0, *p.width - hi)) : std::nullopt,
                 p.height ? std::optional(std::max(0.0, *p.height - vi)) : std::nullopt};
  Size s = child_->fit(inner, cache);
  return {s.width + hi, s.height + vi};
}
void PaddingNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  child_->place({frame.x + insets_.leading, frame.y + insets_.top, std::max(0.0, frame.width - insets_.leading - insets_.trailing),
                 std::max(0.0, frame.height - insets_.top - insets_.bottom)},
                cache);
}

Size FrameNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  if (fixed_) {
    Proposal inner{width_ ? width_ : p.width, height_ ? height_ : p.height};
    // With both lengths set the answer does not depend on the child, so it is not measured.
    if (width_ && height_) return {*width_, *height_};
    Size s = child_->fit(inner, cache);
    return {width_.value_or(s.width), height_.value_or(s.height)};
  }
  // The minimum is applied last, so it wins over a smaller maximum in what the child is offered.
  auto clampAxis = [](std::optional<double> v, std::optional<double> lo, std::optional<double> hi) -> std::optional<double> {
    if (!v) return std::nullopt;
    double x = *v;
    if (hi) x = std::min(x, *hi);
    if (lo) x = std::max(x, *lo);
    return x;
  };
  Proposal inner{clampAxis(p.width, flex_.minWidth, flex_.maxWidth), clampAxis(p.height, flex_.minHeight, flex_.maxHeight)};
  Size s = child_->fit(inner, cache);
  // With a minimum, the frame may shrink below its child down to that minimum: minimum 100, child
  // 300, offered 200 gives 200. With a maximum, it grows towards the offer: maximum 400, child
  // 100, offered 600 gives 400. Without an offer the child's own length stands in for it.
  auto result = [](double child, std::optional<double> proposed, std::optional<double> lo, std::optional<double> hi) {
    double r = child;
    double offered = proposed.value_or(child);
    if (lo) r = std::max(*lo, std::min(r, offered));
    if (hi) r = std::min(*hi, std::max(r, offered));
    return r;
  };
  return {result(s.width, p.width, flex_.minWidth, flex_.maxWidth), result(s.height, p.height, flex_.minHeight, flex_.maxHeight)};
}
void FrameNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  // Measured again against the final frame, which may differ from the earlier proposal; the
  // alignment then shares out the difference.
  Size s = child_->fit(Proposal::of(frame.size()), cache);
  child_->place(aligned(frame, s, flex_.alignment), cache);
}
void FrameNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  const double px = rc.host.pointTolerance();
  // Kept before rc.centreHeld is replaced for the child. A length changing about a held centre
  // moves each edge by half the change, hence the doubled tolerance below.
  const CentreHeld held = rc.centreHeld;
  if (width_) rc.animateInPlace(*this, "width", *width_, held.x ? 2 * px : px);
  if (height_) rc.animateInPlace(*this, "height", *height_, held.y ? 2 * px : px);
  // The child sits centred in a box of a set length, or in one that keeps
  // its own centre.
  const bool centredX = flex_.alignment.h == HAlign::center, centredY = flex_.alignment.v == VAlign::center;
  rc.centreHeld = {centredX && ((fixed_ && width_) || held.x), centredY && ((fixed_ && height_) || held.y)};
  child_->resolve(rc);
}

Size FixedSizeNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  return child_->fit({h_ ? std::nullopt : p.width, v_ ? std::nullopt : p.height}, cache);
}
void FixedSizeNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  // Measuring with the open axes again lets the child keep its own length there, even where it is
  // larger than the frame.
  Size s = sizeThatFits(Proposal::of(frame.size()), cache);
  child_->place(aligned(frame, s, {}), cache);
}

void DecorNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  child_->place(frame, cache);
  // The decoration is fitted to the frame the child received and never affects the size, which the
  // inherited sizeThatFits takes from the child alone.
  decoration_->place(aligned(frame, decoration_->fit(Proposal::of(frame.size()), cache), alignment_), cache);
}
void DecorNode::draw(Painter& p, DrawContext& dc) {
  if (culled(dc)) return;
  if (!above_) decoration_->draw(p, dc);
  child_->draw(p, dc);
  if (above_) decoration_->draw(p, dc);
}
bool DecorNode::hit(Point p, HitContext& h) {
  // Asked from the topmost down, the reverse of the drawing order. The first hit ends the search,
  // so only one of the two branches enters the chain.
  if ((above_ && decoration_->hit(p, h)) || child_->hit(p, h) || (!above_ && decoration_->hit(p, h))) {
    h.chain.push_back(this);
    return true;
  }
  return false;
}
void DecorNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  // The decoration resolves under a path suffix of its own, which keeps its identities apart from
  // those of the child, which continues with rc itself.
  ResolveContext sub{rc.host, rc.path + (above_ ? "/overlay" : "/background"), 0, rc.animation, rc.pending, rc.disabled};
  decoration_->resolve(sub);
  child_->resolve(rc);
}
// Visits in drawing order, from the back to the front.
void DecorNode::forEachChild(const std::function<void(Node&)>& fn) {
  if (!above_) fn(*decoration_);
  fn(*child_);
  if (above_) fn(*decoration_);
}

}  // namespace brim::ui

// Leaves: text, shapes, images, symbols, spacers, canvases, native children.
#include "ui/Node.h"

#include "ui/NodeShared.h"
#include "ui/RenderCache.h"
#include "ui/ViewHost.h"

#include <pango/pangocairo.h>
#include <algorithm>
#include <string_view>

namespace brim::ui {

using namespace nodes;

namespace {

// Pango gives extents in its own units, PANGO_SCALE to the point. The logical rectangle counts
// whole line boxes rather than inked glyphs. Empty text returns before any layout is made, so it
// takes no line height at all.
Size measure(RenderCache& cache, const std::string& text, const TextStyle& style, double maxWidth) {
  if (text.empty()) return {0, 0};
  PangoRectangle logical;
  pango_layout_get_extents(cache.layout(text, style, maxWidth), nullptr, &logical);
  return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

std::size_t surveyCounter = 0;  // unkeyed canvases differ at every survey

}  // namespace

// Layout asks for the same few widths again and again, so the last four answers sit in a ring,
// found by exact equality of the width. A fifth width overwrites slot 0 while measuredCount_ stays
// at 4. The entries hold for text_ and style_ only, so whoever changes text_ must empty the ring.
Size TextNode::measured(RenderCache& cache, double maxWidth) {
  for (std::uint8_t i = 0; i < measuredCount_; ++i)
    if (measured_[i].first == maxWidth) return measured_[i].second;
  const Size s = measure(cache, text_, style_, maxWidth);
  measured_[measuredNext_] = {maxWidth, s};
  measuredNext_ = std::uint8_t((measuredNext_ + 1) % measured_.size());
  measuredCount_ = std::uint8_t(std::min<std::size_t>(measuredCount_ + 1u, measured_.size()));
  return s;
}
// Picks by one-line width, measured once for each form. With widths 120, 80 and 40, a width of 90
// gives form 1 and a width of 30 gives form 2: the last form is never tested, as it is the
// fallback. With no forms or a single one the answer is 0, which equals the initial shownForm_, so
// callers never index an empty forms_.
std::size_t TextNode::formFor(RenderCache& cache, double width) {
  if (forms_.size() < 2) return 0;
  if (formWidths_.empty())
    for (const std::string& f : forms_) formWidths_.push_back(measure(cache, f, style_, kUnbounded).width);
  for (std::size_t i = 0; i + 1 < forms_.size(); ++i)
    if (formWidths_[i] <= width + 0.01) return i;
  return forms_.size() - 1;
}
Size TextNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  const double width = p.width ? std::max(0.0, *p.width) : kUnbounded;
  const std::size_t form = formFor(cache, width);
  // The ring in measured() belongs to the shown form. Another form is measured apart from it and
  // leaves text_ alone, because a proposal is only a question; place() makes the choice final.
  Size s = form == shownForm_ ? measured(cache, width) : measure(cache, forms_[form], style_, width);
  // A word that cannot break may come out wider than the offer, and the answer is held to what was
  // offered.
  if (p.width) s.width = std::min(s.width, width);
  return s;
}
void TextNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  const std::size_t form = formFor(cache, frame.width);
  if (form == shownForm_) return;
  shownForm_ = form;
  text_ = forms_[form];
  // The kept sizes are those of the form just replaced, so they go. formWidths_ stays, since it
  // covers the whole list of forms.
  measuredCount_ = measuredNext_ = 0;
}
void TextNode::draw(Painter& p, DrawContext& dc) {
  if (culled(dc)) return;
  double x = frame_.x;
  // A frame wider than the text (a flexible parent) aligns it.
  Size s = measured(p.cache(), frame_.width + 0.01);
  // In a frame 100 wide, text 60 wide starts 20 in when centred and 40 in when trailing. Leading
  // text keeps the frame's edge.
  if (style_.alignment == TextAlignment::center) x += (frame_.width - s.width) / 2;
  if (style_.alignment == TextAlignment::trailing) x += frame_.width - s.width;
  // The extra 0.01 here, in measured() above and in firstBaseline() must stay the same, so that
  // size, baseline and drawing come from one layout width. It keeps a frame exactly as wide as its
  // text from wrapping through rounding.
  p.text(text_, style_, {x, frame_.y + (frame_.height - s.height) / 2}, UnitPoint::topLeading(), frame_.width + 0.01);
}
std::optional<double> TextNode::firstBaseline(RenderCache& cache) {
  if (text_.empty()) return std::nullopt;
  // Where draw() puts the text: centred in its frame.
  PangoLayout* layout = cache.layout(text_, style_, frame_.width + 0.01);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double top = frame_.y + (frame_.height - double(logical.height) / PANGO_SCALE) / 2;
  // Pango counts the baseline from the top of the layout. A frame at y 10, 30 high, with text 20
  // high and its baseline at 15, gives top 15 and a result of 30. It reads frame_, so the node
  // must have been placed first.
  return top + double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
}
void TextNode::survey(SurveyContext& sc) {
  if (text_.empty()) return;
  const Font& f = style_.font;
  // The leading 1 marks the kind of leaf; the other leaves start from other numbers, so equal
  // fields in two kinds do not give equal digests by construction. A new style field that alters
  // the drawing has to be mixed in here, or a change of it leaves the digest as it was.
  std::size_t h = mix(mix(mix(mix(std::size_t(1), std::string_view(text_)), f.size), std::size_t(f.weight)), style_.color);
  h = mix(mix(h, std::size_t(f.rounded) | std::size_t(f.monospacedDigits) << 1 | std::size_t(f.monospaced) << 2),
          std::size_t(style_.lineLimit) << 4 | std::size_t(style_.alignment) | std::size_t(style_.truncation) << 2 |
              std::size_t(style_.underline) << 8);
  h = mix(h, style_.tracking);
  // Glyphs may reach past the line box (accents, italics, emoji).
  sc.add(*this, mix(h, style_.minimumScale), 2);
}
bool TextNode::hit(Point p, HitContext& h) {
  if (!frame_.contains(p)) return false;
  // The chain runs from the innermost node outwards: a leaf adds itself first and its containers
  // follow as the calls return.
  h.chain.push_back(this);
  return true;
}

Size ShapeNode::sizeThatFits(const Proposal& p, RenderCache&) { return {p.width.value_or(10), p.height.value_or(10)}; }
const Path& ShapeNode::outline() {
  // The shape has no setter, so the frame is the only thing that can make the outline stale.
  // outlineFrame_ starts empty, which makes the first call build it.
  if (outlineFrame_ != frame_) {
    outline_ = shape_.path(frame_);
    outlineFrame_ = frame_;
  }
  return outline_;
}
void ShapeNode::draw(Painter& p, DrawContext& dc) {
  if (culled(dc)) return;
  if (stroke_)
    p.stroke(outline(), paint_, *stroke_);
  else
    p.fill(outline(), paint_);
}
void ShapeNode::survey(SurveyContext& sc) {
  std::size_t h = mix(mix(std::size_t(2), outline()), paint_);
  double spill = 1;  // antialiasing
  if (stroke_) {
    h = mix(mix(mix(h, stroke_->width), std::size_t(stroke_->cap)), std::size_t(stroke_->placement));
    for (double d : stroke_->dash) h = mix(h, d);
    spill += stroke_->width;
  }
  // The outline may leave the frame (custom shapes): the record covers both.
  Rect box = outline().controlBounds();
  // The largest overhang on any side, never below zero. A frame from 0 to 100 with an outline from
  // -5 to 108 across gives 8; a stroke 2 wide makes spill 3, so the record reaches 11 points out.
  double reach = std::max({0.0, frame_.x - box.x, frame_.y - box.y, box.maxX() - frame_.maxX(), box.maxY() - frame_.maxY()});
  sc.add(*this, h, reach + spill);
}
bool ShapeNode::hit(Point p, HitContext& h) {
  // The inside of the outline takes the hit even when the shape is only stroked. Parts of a custom
  // outline that leave the frame take none.
  if (!frame_.contains(p) || !shape_.path(frame_).contains(p)) return false;
  h.chain.push_back(this);
  return true;
}
void ShapeNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  // Only a plain colour is animated, component by component under a key each. A gradient shows its
  // new values at once.
  if (auto* c = std::get_if<Color>(&paint_)) {
    rc.animateInPlace(*this, "red", c->red);
    rc.animateInPlace(*this, "green", c->green);
    rc.animateInPlace(*this, "blue", c->blue);
    rc.animateInPlace(*this, "alpha", c->alpha);
  }
}

Size ImageLeaf::sizeThatFits(const Proposal& p, RenderCache&) {
  double w = image_.pixelWidth(), h = image_.pixelHeight();
  if (!resizable_) return {w, h};
  // With both lengths offered the aspect is left to mode_ at drawing time. With one, the other
  // follows: an image of 400 by 200 offered width 100 answers 100 by 50. The tests for zero keep
  // an empty image from dividing by zero.
  if (p.width && p.height) return {*p.width, *p.height};
  if (p.width && w > 0) return {*p.width, *p.width * h / w};
  if (p.height && h > 0) return {*p.height * w / h, *p.height};
  return {w, h};
}
bool ImageLeaf::hit(Point p, HitContext& h) {
  if (!frame_.contains(p)) return false;
  h.chain.push_back(this);
  return true;
}

void ImageNode::draw(Painter& p, DrawContext& dc) {
  if (!culled(dc)) p.image(image_, frame_, mode_, radius_);
}
void ImageNode::survey(SurveyContext& sc) {
  // The surface's address stands for the pixels, which are not read. Painting into the same
  // surface would leave the digest unchanged.
  std::size_t h = mix(mix(std::size_t(3), std::size_t(reinterpret_cast<std::uintptr_t>(image_.surface()))), radius_);
  sc.add(*this, mix(h, std::size_t(mode_) << 1 | std::size_t(resizable_)), 1);
}

void BlurredImageNode::draw(Painter& p, DrawContext& dc) {
  if (!culled(dc)) p.blurredImage(image_, frame_, radius_, mode_, corner_);
}
void BlurredImageNode::survey(SurveyContext& sc) {
  std::size_t h = mix(mix(std::size_t(9), std::size_t(reinterpret_cast<std::uintptr_t>(image_.surface()))), radius_);
  // Spreads like a blur, but from kept pixels: not marked as spreading.
  const double spread = std::isfinite(radius_) ? 3 * std::fabs(radius_) : 0;
  // The reach is three radii and a point for the edge: radius 10 gives 31. A negative radius
  // counts by its magnitude and one that is not finite counts as 0, which keeps the record's
  // bounds finite.
  sc.add(*this, mix(mix(h, corner_), std::size_t(mode_)), spread + 1);
}

Size SymbolNode::sizeThatFits(const Proposal&, RenderCache&) { return {size_ * 1.2, size_ * 1.2}; }
void SymbolNode::draw(Painter& p, DrawContext& dc) {
  if (!culled(dc)) p.symbol(name_, frame_, paint_);
}
void SymbolNode::survey(SurveyContext& sc) { sc.add(*this, mix(mix(mix(std::size_t(4), std::string_view(name_)), size_), paint_), 1); }
bool SymbolNode::hit(Point p, HitContext& h) {
  if (!frame_.contains(p)) return false;
  h.chain.push_back(this);
  return true;
}

// StackNode sets the axis. Across it the spacer answers 0, so it never thickens its stack; along
// it, a minimum of 8 answers 8 to an offer of 0 and takes any larger offer whole. That makes it
// very flexible, so a stack sizes it after stiffer children of the same priority.
Size SpacerNode::sizeThatFits(const Proposal& p, RenderCache&) {
  double w = std::max(minLength_, p.width.value_or(minLength_));
  double h = std::max(minLength_, p.height.value_or(minLength_));
  if (axis == Axis::horizontal) return {w, 0};
  if (axis == Axis::vertical) return {0, h};
  return {p.width.value_or(0), p.height.value_or(0)};
}

Size CanvasNode::sizeThatFits(const Proposal& p, RenderCache&) { return {p.width.value_or(10), p.height.value_or(10)}; }
void CanvasNode::draw(Painter& p, DrawContext& dc) {
  if (!fn_ || p.skipping() || culled(dc)) return;
  auto t = p.translate(frame_.x, frame_.y);
  fn_(p, frame_.size(), dc.host.date());
}
void CanvasNode::survey(SurveyContext& sc) {
  // A function cannot be compared with another, so the key stands for the drawing: whatever the
  // function reads has to show in the key.
  if (contentKey_) {
    sc.add(*this, mix(std::size_t(5), std::string_view(*contentKey_)), outset_ + 1);
    return;
  }
  // A drawing we know nothing of: new at every build, anywhere in its clip.
  SurveyContext inner = sc;
  // Set on a copy, so that siblings surveyed later through sc keep their own bounds.
  inner.unbounded = true;
  inner.add(*this, mix(std::size_t(6), ++surveyCounter));
}
bool CanvasNode::hit(Point p, HitContext& h) {
  if (!frame_.contains(p)) return false;
  h.chain.push_back(this);
  return true;
}

Size TickingCanvasNode::sizeThatFits(const Proposal& p, RenderCache&) { return {p.width.value_or(10), p.height.value_or(10)}; }
void TickingCanvasNode::draw(Painter& p, DrawContext& dc) {
  if (!t_.draw || p.skipping() || culled(dc)) return;
  auto t = p.translate(frame_.x, frame_.y);
  // Draws the time that shown_ was taken at, not the present one, so the picture and its digest
  // agree.
  t_.draw(p, frame_.size(), shownAt_);
}
bool TickingCanvasNode::hit(Point p, HitContext& h) {
  if (!frame_.contains(p)) return false;
  h.chain.push_back(this);
  return true;
}
void TickingCanvasNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  shownAt_ = rc.host.now();
  // Without a look function the digest stays 0 here and in step(), which then never finds a
  // change.
  shown_ = t_.look ? t_.look(shownAt_) : 0;
  nextAt_ = nextAfter(shownAt_);
  // The transform, clip and bleed still describe the place of an earlier survey. Until the next
  // survey step() must not make damage from them.
  surveyed_ = false;
  rc.host.registerTicking(this);
}
void TickingCanvasNode::survey(SurveyContext& sc) {
  sc.add(*this, mix(std::size_t(7), shown_), t_.outset + 1, &where_);
  transform_ = sc.transform;
  clip_ = sc.clip;
  bleed_ = sc.bleed;
  // With drawn_ empty, step() still follows the time and the look but adds no damage.
  surveyed_ = !drawn_.isEmpty();
}
Rect TickingCanvasNode::reachAt(double t) const {
  // Both cases are relative to the canvas's own corner. Without a reach function, a frame of 50 by
  // 20 at (10, 10) with outset 4 gives 60 by 30 at (5, 5) before the transform.
  const Rect local = t_.reach ? t_.reach(t).grownBy(1) : Rect{0, 0, frame_.width, frame_.height}.grownBy(t_.outset + 1);
  Rect r = transformedBounds(transform_, {local.x + frame_.x, local.y + frame_.y, local.width, local.height});
  if (clip_) r = intersect(r, *clip_);
  // The bleed comes after the clip because it may pass the clip's edge. An empty rectangle is not
  // grown, or a canvas clipped away would yield damage.
  return r.isEmpty() ? r : r.grownBy(bleed_);
}
bool TickingCanvasNode::step(double now, std::vector<Rect>& damage, std::size_t& was, std::size_t& is) {
  const std::size_t look = t_.look ? t_.look(now) : 0;
  // Kept before shownAt_ moves on, since the old place must be repainted too. The times advance
  // even when the look is the same; otherwise due() would stay in the past.
  const double before = shownAt_;
  shownAt_ = now;
  nextAt_ = nextAfter(now);
  if (look == shown_) return false;
  // These must be built just as survey() builds its digest, the 7 included, and the old one before
  // shown_ is overwritten.
  was = mix(where_, mix(std::size_t(7), shown_));
  is = mix(where_, mix(std::size_t(7), look));
  shown_ = look;
  if (!surveyed_) return false;  // draws nothing where it stands
  // A small motion's two places overlap almost whole: one rectangle.
  const Rect a = reachAt(before), b = reachAt(now);
  if (intersect(a, b).isEmpty()) {
    damage.push_back(a);
    damage.push_back(b);
  } else {
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    // The box around both. A square of 20 that moved 5 sideways costs 25 by 20, or 500 square
    // points, where two rectangles would cost 800.
    damage.push_back({x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0});
  }
  return true;
}

Size NativeNode::sizeThatFits(const Proposal& p, RenderCache&) { return {p.width.value_or(10), p.height.value_or(10)}; }
void NativeNode::draw(Painter&, DrawContext& dc) {
  // Placed also where nothing is painted (a faded or clipped-out branch):
  // a native child in the tree stays in the window, at that opacity.
  if (!native_) return;
  NativePlacement placement;
  placement.visible = true;
  // The upright box around the transformed frame, so under a rotation it is larger than the child
  // itself.
  placement.frame = transformedBounds(dc.transform, frame_);
  placement.opacity = dc.opacity;
  placement.clip = dc.clip;
  placement.clipPath = dc.clipPath;
  placement.allowsInput = input_;
  dc.host.registerNative(native_, placement);
}
bool NativeNode::hit(Point p, HitContext& h) {
  // A child that takes no input reports no hit, so its container goes on to the siblings beneath.
  if (!input_ || !frame_.contains(p)) return false;
  h.chain.push_back(this);
  return true;
}

}  // namespace brim::ui

// Sections: transforms; leaves; containers (stacks, z-stack, grid, flow);
// wrappers (scroll, padding, frames, decorations, effects, input, meta,
// components).
#include "ui/Node.h"

#include "ui/RenderCache.h"
#include "ui/ViewHost.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <string_view>

namespace brim::ui {

namespace {

double alignOffset(int alignment, double space, double size) {
  return alignment == 0 ? 0 : alignment == 2 ? space - size : (space - size) / 2;
}
double hOffset(HAlign a, double space, double size) { return alignOffset(int(a), space, size); }
double vOffset(VAlign a, double space, double size) { return alignOffset(int(a), space, size); }

Rect aligned(Rect in, Size size, Alignment a) {
  return {in.x + hOffset(a.h, in.width, size.width), in.y + vOffset(a.v, in.height, size.height), size.width, size.height};
}

Size measure(RenderCache& cache, const std::string& text, const TextStyle& style, double maxWidth) {
  if (text.empty()) return {0, 0};
  PangoRectangle logical;
  pango_layout_get_extents(cache.layout(text, style, maxWidth), nullptr, &logical);
  return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

Point anchorPoint(Rect r, UnitPoint a) { return {r.x + a.x * r.width, r.y + a.y * r.height}; }

Rect transformedBounds(const Affine& t, Rect r) {
  Point p[4] = {t.apply({r.minX(), r.minY()}), t.apply({r.maxX(), r.minY()}), t.apply({r.minX(), r.maxY()}), t.apply({r.maxX(), r.maxY()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  return {x0, y0, x1 - x0, y1 - y0};
}

// A clip outline in host space, for the native children under it.
std::shared_ptr<const Path> hostPath(const Path& path, const Affine& t) {
  auto out = std::make_shared<Path>();
  for (const auto& e : path.elements()) {
    switch (e.verb) {
      case Path::Verb::move: out->moveTo(t.apply(e.p[0])); break;
      case Path::Verb::line: out->lineTo(t.apply(e.p[0])); break;
      case Path::Verb::quad: out->quadTo(t.apply(e.p[0]), t.apply(e.p[1])); break;
      case Path::Verb::cubic: out->cubicTo(t.apply(e.p[0]), t.apply(e.p[1]), t.apply(e.p[2])); break;
      case Path::Verb::close: out->close(); break;
    }
  }
  return out;
}

Rect intersect(Rect a, Rect b) {
  double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// The explicit identity of a child, looked for down its modifier chain.
std::optional<std::string> explicitId(Node* n) {
  for (; n; n = n->wrapped())
    if (auto* m = dynamic_cast<MetaNode*>(n); m && m->kind == MetaNode::Kind::id) return m->text;
  return std::nullopt;
}

MetaNode* transitionOf(Node* n) {
  for (; n; n = n->wrapped())
    if (auto* m = dynamic_cast<MetaNode*>(n); m && m->kind == MetaNode::Kind::transition) return m;
  return nullptr;
}

double zIndexOf(Node* n) {
  for (; n; n = n->wrapped())
    if (auto* e = dynamic_cast<EffectNode*>(n); e && e->kind == EffectNode::Kind::zIndex) return e->value;
  return 0;
}

// Digests of what a leaf draws (see SurveyContext).
std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }
std::size_t mix(std::size_t h, double v) { return mix(h, std::size_t(std::bit_cast<std::uint64_t>(v + 0.0))); }
std::size_t mix(std::size_t h, std::string_view v) { return mix(h, std::hash<std::string_view>{}(v)); }
std::size_t mix(std::size_t h, const Color& c) { return mix(mix(mix(mix(h, c.red), c.green), c.blue), c.alpha); }
std::size_t mix(std::size_t h, Rect r) { return mix(mix(mix(mix(h, r.x), r.y), r.width), r.height); }
std::size_t mix(std::size_t h, const Paint& paint) {
  h = mix(h, std::size_t(paint.index()));
  if (auto* c = std::get_if<Color>(&paint)) return mix(h, *c);
  auto stops = [&](const std::vector<GradientStop>& list) {
    for (const auto& s : list) h = mix(mix(h, s.location), s.color);
  };
  if (auto* g = std::get_if<LinearGradient>(&paint)) {
    stops(g->stops);
    return mix(mix(mix(mix(h, g->start.x), g->start.y), g->end.x), g->end.y);
  }
  const auto& g = std::get<RadialGradient>(paint);
  stops(g.stops);
  return mix(mix(mix(mix(h, g.centre.x), g.centre.y), g.startRadius), g.endRadius);
}
std::size_t mix(std::size_t h, const Path& path) {
  for (const auto& e : path.elements()) {
    h = mix(h, std::size_t(e.verb));
    for (const Point& q : e.p) h = mix(mix(h, q.x), q.y);
  }
  return h;
}

// Sorts a few indices keeping equal ones in order, without the buffer
// std::stable_sort allocates: layout sorts at every frame.
template <class Less>
void stableSort(std::vector<std::size_t>& v, Less less) {
  for (std::size_t i = 1; i < v.size(); ++i)
    for (std::size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
}

// How much a transform stretches lengths, at most.
double stretch(const Affine& t) { return std::max(std::fabs(t.a) + std::fabs(t.c), std::fabs(t.b) + std::fabs(t.d)); }

std::size_t surveyCounter = 0;  // unkeyed canvases differ at every survey

}  // namespace

void SurveyContext::add(Node& n, std::size_t content, double extra) {
  n.drawn_ = {};
  if (!(opacity > 0)) return;  // draws nothing
  Rect b = unbounded ? (clip ? *clip : whole) : transformedBounds(transform, n.frame().grownBy(extra));
  if (clip) b = intersect(b, *clip);
  if (b.isEmpty()) return;
  b = b.grownBy(bleed);
  std::size_t look = content;
  look = mix(mix(mix(mix(mix(mix(look, transform.a), transform.b), transform.c), transform.d), transform.tx), transform.ty);
  look = mix(mix(mix(mix(mix(look, opacity), brightness), saturation), n.frame()), bleed);
  if (clip) look = mix(look, *clip);
  out->push_back({n.keyHash_, look, b, bleed > 0});
  n.drawn_ = b;
}

bool Node::culled(const DrawContext& dc) const {
  if (!dc.only) return false;
  // The repainted pixels reach a device pixel (and its rounding) beyond the
  // rectangles: so does what is drawn again.
  const double m = 2 / dc.host.scale();
  for (const Rect& r : *dc.only)
    if (r.x - m < drawn_.maxX() && drawn_.x < r.maxX() + m && r.y - m < drawn_.maxY() && drawn_.y < r.maxY() + m) return false;
  return true;
}

void Node::survey(SurveyContext& sc) {
  forEachChild([&sc](Node& c) { c.survey(sc); });
}

namespace {
unsigned layoutPass = 1;
}  // namespace

void Node::beginLayoutPass() { ++layoutPass; }

Size Node::fit(const Proposal& p, RenderCache& cache) {
  if (fittedPass_ != layoutPass) {
    fittedPass_ = layoutPass;
    fittedCount_ = fittedNext_ = 0;
  }
  for (std::uint8_t i = 0; i < fittedCount_; ++i)
    if (fitted_[i].offer == p) return fitted_[i].size;
  const Size s = sizeThatFits(p, cache);
  fitted_[fittedNext_] = {p, s};
  fittedNext_ = std::uint8_t((fittedNext_ + 1) % fitted_.size());
  fittedCount_ = std::uint8_t(std::min<std::size_t>(fittedCount_ + 1u, fitted_.size()));
  return s;
}

void Node::reanimate(ViewHost& host) {
  for (Moving& m : moving_) *m.value = host.animate(m.key, m.target, std::nullopt, m.tolerance);
  forEachChild([&host](Node& c) { c.reanimate(host); });
}

// ---- transforms ----
Affine Affine::then(const Affine& o) const {
  return {o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d, o.b * c + o.d * d, o.a * tx + o.c * ty + o.tx, o.b * tx + o.d * ty + o.ty};
}
std::optional<Affine> Affine::inverted() const {
  double det = a * d - b * c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  Affine r{d / det, -b / det, -c / det, a / det, 0, 0};
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  return r;
}
Affine Affine::scaling(double sx, double sy, Point about) {
  return {sx, 0, 0, sy, about.x - sx * about.x, about.y - sy * about.y};
}
Affine Affine::rotation(double r, Point about) {
  double c = std::cos(r), s = std::sin(r);
  return {c, s, -s, c, about.x - c * about.x + s * about.y, about.y - s * about.x - c * about.y};
}

void Node::resolve(ResolveContext& rc) {
  rc.enter(*this);
  rc.centreHeld = {};  // no telling how this node places its children
  forEachChild([&](Node& c) { c.resolve(rc); });
}

// ---- leaves ----
Size TextNode::measured(RenderCache& cache, double maxWidth) {
  for (std::uint8_t i = 0; i < measuredCount_; ++i)
    if (measured_[i].first == maxWidth) return measured_[i].second;
  const Size s = measure(cache, text_, style_, maxWidth);
  measured_[measuredNext_] = {maxWidth, s};
  measuredNext_ = std::uint8_t((measuredNext_ + 1) % measured_.size());
  measuredCount_ = std::uint8_t(std::min<std::size_t>(measuredCount_ + 1u, measured_.size()));
  return s;
}
Size TextNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  Size s = measured(cache, p.width ? std::max(0.0, *p.width) : kUnbounded);
  if (p.width) s.width = std::min(s.width, std::max(0.0, *p.width));
  return s;
}
void TextNode::draw(Painter& p, DrawContext& dc) {
  if (culled(dc)) return;
  double x = frame_.x;
  // A frame wider than the text (a flexible parent) aligns it.
  Size s = measured(p.cache(), frame_.width + 0.01);
  if (style_.alignment == TextAlignment::center) x += (frame_.width - s.width) / 2;
  if (style_.alignment == TextAlignment::trailing) x += frame_.width - s.width;
  p.text(text_, style_, {x, frame_.y + (frame_.height - s.height) / 2}, UnitPoint::topLeading(), frame_.width + 0.01);
}
std::optional<double> TextNode::firstBaseline(RenderCache& cache) {
  if (text_.empty()) return std::nullopt;
  // Where draw() puts the text: centred in its frame.
  PangoLayout* layout = cache.layout(text_, style_, frame_.width + 0.01);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double top = frame_.y + (frame_.height - double(logical.height) / PANGO_SCALE) / 2;
  return top + double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
}
void TextNode::survey(SurveyContext& sc) {
  if (text_.empty()) return;
  const Font& f = style_.font;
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
  h.chain.push_back(this);
  return true;
}

Size ShapeNode::sizeThatFits(const Proposal& p, RenderCache&) { return {p.width.value_or(10), p.height.value_or(10)}; }
const Path& ShapeNode::outline() {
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
  double reach = std::max({0.0, frame_.x - box.x, frame_.y - box.y, box.maxX() - frame_.maxX(), box.maxY() - frame_.maxY()});
  sc.add(*this, h, reach + spill);
}
bool ShapeNode::hit(Point p, HitContext& h) {
  if (!frame_.contains(p) || !shape_.path(frame_).contains(p)) return false;
  h.chain.push_back(this);
  return true;
}
void ShapeNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  if (auto* c = std::get_if<Color>(&paint_)) {
    rc.animateInPlace(*this, "red", c->red);
    rc.animateInPlace(*this, "green", c->green);
    rc.animateInPlace(*this, "blue", c->blue);
    rc.animateInPlace(*this, "alpha", c->alpha);
  }
}

Size ImageNode::sizeThatFits(const Proposal& p, RenderCache&) {
  double w = image_.pixelWidth(), h = image_.pixelHeight();
  if (!resizable_) return {w, h};
  if (p.width && p.height) return {*p.width, *p.height};
  if (p.width && w > 0) return {*p.width, *p.width * h / w};
  if (p.height && h > 0) return {*p.height * w / h, *p.height};
  return {w, h};
}
void ImageNode::draw(Painter& p, DrawContext& dc) {
  if (!culled(dc)) p.image(image_, frame_, mode_, radius_);
}
void ImageNode::survey(SurveyContext& sc) {
  std::size_t h = mix(mix(std::size_t(3), std::size_t(reinterpret_cast<std::uintptr_t>(image_.surface()))), radius_);
  sc.add(*this, mix(h, std::size_t(mode_) << 1 | std::size_t(resizable_)), 1);
}
bool ImageNode::hit(Point p, HitContext& h) {
  if (!frame_.contains(p)) return false;
  h.chain.push_back(this);
  return true;
}

Size BlurredImageNode::sizeThatFits(const Proposal& p, RenderCache&) {
  double w = image_.pixelWidth(), h = image_.pixelHeight();
  if (p.width && p.height) return {*p.width, *p.height};
  if (p.width && w > 0) return {*p.width, *p.width * h / w};
  if (p.height && h > 0) return {*p.height * w / h, *p.height};
  return {w, h};
}
void BlurredImageNode::draw(Painter& p, DrawContext& dc) {
  if (!culled(dc)) p.blurredImage(image_, frame_, radius_, mode_, corner_);
}
void BlurredImageNode::survey(SurveyContext& sc) {
  std::size_t h = mix(mix(std::size_t(9), std::size_t(reinterpret_cast<std::uintptr_t>(image_.surface()))), radius_);
  // Spreads like a blur, but from kept pixels: not marked as spreading.
  const double spread = std::isfinite(radius_) ? 3 * std::fabs(radius_) : 0;
  sc.add(*this, mix(mix(h, corner_), std::size_t(mode_)), spread + 1);
}
bool BlurredImageNode::hit(Point p, HitContext& h) {
  if (!frame_.contains(p)) return false;
  h.chain.push_back(this);
  return true;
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
  if (contentKey_) {
    sc.add(*this, mix(std::size_t(5), std::string_view(*contentKey_)), outset_ + 1);
    return;
  }
  // A drawing we know nothing of: new at every build, anywhere in its clip.
  SurveyContext inner = sc;
  inner.unbounded = true;
  inner.add(*this, mix(std::size_t(6), ++surveyCounter));
}
bool CanvasNode::hit(Point p, HitContext& h) {
  if (!frame_.contains(p)) return false;
  h.chain.push_back(this);
  return true;
}

Size NativeNode::sizeThatFits(const Proposal& p, RenderCache&) { return {p.width.value_or(10), p.height.value_or(10)}; }
void NativeNode::draw(Painter&, DrawContext& dc) {
  // Placed also where nothing is painted (a faded or clipped-out branch):
  // a native child in the tree stays in the window, at that opacity.
  if (!native_) return;
  NativePlacement placement;
  placement.visible = true;
  placement.frame = transformedBounds(dc.transform, frame_);
  placement.opacity = dc.opacity;
  placement.clip = dc.clip;
  placement.clipPath = dc.clipPath;
  placement.allowsInput = input_;
  dc.host.registerNative(native_, placement);
}
bool NativeNode::hit(Point p, HitContext& h) {
  if (!input_ || !frame_.contains(p)) return false;
  h.chain.push_back(this);
  return true;
}

// ---- containers ----
void ContainerNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  ViewHost& host = rc.host;
  const std::string& path = path_;
  auto prevIt = host.childrenSeen.find(path);
  bool seenBefore = prevIt != host.childrenSeen.end();
  std::vector<ViewHost::ChildRecord> records;
  records.reserve(children_.size());
  for (std::size_t i = 0; i < children_.size(); ++i) {
    std::string key;
    if (auto id = explicitId(children_[i].get())) {
      key = std::move(*id);
    } else {
      key = std::to_string(i);
      key.insert(key.begin(), '#');
    }
    MetaNode* t = transitionOf(children_[i].get());
    // A transition with a timing of its own enters with it, whatever
    // animates the change.
    std::optional<Animation> entering = t && t->transition.insertionAnimation ? t->transition.insertionAnimation : rc.animation;
    bool inserted = seenBefore && entering &&
                    std::none_of(prevIt->second.begin(), prevIt->second.end(), [&](auto& r) { return r.key == key; });
    if (!t && inserted) {
      // Views that come and go in an animated change fade by default.
      auto m = std::make_shared<MetaNode>(children_[i], MetaNode::Kind::transition);
      m->transition = Transition::opacity();
      children_[i] = m;
      t = m.get();
    }
    ResolveContext sub{host, path + "/" + key, 0, rc.animation, rc.pending, rc.disabled};
    sub.centreHeld = centreHeldForChildren(rc.centreHeld);
    children_[i]->resolve(sub);
    if (t) {
      std::string pk = sub.path + "|transition";
      if (inserted) host.animate(pk, 0, std::nullopt);
      t->progress = host.animate(pk, 1, entering);
      if (host.animationRunning(pk)) moving_.push_back({std::move(pk), &t->progress, 1, 0});
    }
    records.push_back({key, children_[i], t});
  }
  // Children that left: kept while their removal transition runs.
  auto& ghosts = host.ghosts[path];
  std::erase_if(ghosts, [&](auto& g) { return std::any_of(records.begin(), records.end(), [&](auto& r) { return r.key == g.key; }); });
  if (seenBefore) {
    for (std::size_t i = 0; i < prevIt->second.size(); ++i) {
      auto& old = prevIt->second[i];
      if (std::any_of(records.begin(), records.end(), [&](auto& r) { return r.key == old.key; })) continue;
      MetaNode* t = old.transition;
      std::optional<Animation> leaving = t && t->transition.removalAnimation ? t->transition.removalAnimation : rc.animation;
      if (!leaving) continue;  // gone at once
      NodePtr node = old.node;
      if (!t) {
        auto m = std::make_shared<MetaNode>(node, MetaNode::Kind::transition);
        m->transition = Transition::opacity();
        node = m;
        t = m.get();
      }
      t->removing = true;
      std::string pk = path + "/" + old.key + "|transition";
      host.animate(pk, 1, std::nullopt);  // in place until now, even without a transition of its own
      host.animate(pk, 0, leaving);
      ghosts.push_back({old.key, i, node, t, pk});
    }
  }
  removing_.assign(children_.size(), false);
  std::erase_if(ghosts, [&](auto& g) {
    g.transition->progress = host.animate(g.progressKey, 0, std::nullopt);
    return !host.animationRunning(g.progressKey);
  });
  for (auto& g : ghosts) {
    std::size_t at = std::min(g.index, children_.size());
    children_.insert(children_.begin() + long(at), g.node);
    removing_.insert(removing_.begin() + long(at), true);
    // Fading out on the frames where nothing is built.
    moving_.push_back({g.progressKey, &g.transition->progress, 0, 0});
  }
  if (ghosts.empty()) host.ghosts.erase(path);
  host.childrenNext[path] = std::move(records);
}
// A view leaving stays as it was last built; only its transition moves
// (one of this container's own moving values).
void ContainerNode::reanimate(ViewHost& host) {
  for (Moving& m : moving_) *m.value = host.animate(m.key, m.target, std::nullopt, m.tolerance);
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (i >= removing_.size() || !removing_[i]) children_[i]->reanimate(host);
}
void ContainerNode::draw(Painter& p, DrawContext& dc) {
  for (auto& c : children_) c->draw(p, dc);
}
bool ContainerNode::hit(Point p, HitContext& h) {
  for (std::size_t i = children_.size(); i-- > 0;) {
    if (removing_.size() > i && removing_[i]) continue;
    if (children_[i]->hit(p, h)) {
      h.chain.push_back(this);
      return true;
    }
  }
  return false;
}
void ContainerNode::forEachChild(const std::function<void(Node&)>& fn) {
  for (auto& c : children_) fn(*c);
}
std::optional<double> ContainerNode::firstBaseline(RenderCache& cache) {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (removing_.size() > i && removing_[i]) continue;
    if (auto b = children_[i]->firstBaseline(cache)) return b;
  }
  return std::nullopt;
}

StackNode::StackNode(Axis axis, std::vector<NodePtr> children, double spacing, int alignment)
    : ContainerNode(std::move(children)), axis_(axis), spacing_(spacing), alignment_(alignment) {
  for (auto& c : children_)
    for (Node* n = c.get(); n; n = n->wrapped())
      if (auto* s = dynamic_cast<SpacerNode*>(n))
        s->axis = axis == Axis::horizontal ? SpacerNode::Axis::horizontal : SpacerNode::Axis::vertical;
}

const std::vector<double>& StackNode::mainSizes(const Proposal& p, RenderCache& cache, Size* total) {
  bool h = axis_ == Axis::horizontal;
  std::optional<double> mainP = h ? p.width : p.height, crossP = h ? p.height : p.width;
  auto offer = [&](std::optional<double> main) { return h ? Proposal{main, crossP} : Proposal{crossP, main}; };
  auto mainOf = [&](Size s) { return h ? s.width : s.height; };
  auto crossOf = [&](Size s) { return h ? s.height : s.width; };
  std::size_t n = children_.size();
  std::vector<double>& sizes = sizes_;
  sizes.assign(n, 0);
  double cross = 0;
  double spacing = n > 1 ? spacing_ * double(n - 1) : 0;
  if (!mainP) {
    for (std::size_t i = 0; i < n; ++i) {
      Size s = children_[i]->fit(offer(std::nullopt), cache);
      sizes[i] = mainOf(s);
      cross = std::max(cross, crossOf(s));
    }
  } else {
    // The least flexible children are sized first; higher priorities before
    // lower ones, which keep at least their minimum.
    std::vector<double>&minimum = minimum_, &flexibility = flexibility_, &priority = priority_;
    minimum.resize(n);
    flexibility.resize(n);
    priority.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      minimum[i] = mainOf(children_[i]->fit(offer(0.0), cache));
      flexibility[i] = mainOf(children_[i]->fit(offer(kUnbounded), cache)) - minimum[i];
      priority[i] = children_[i]->layoutPriority();
    }
    std::vector<std::size_t>& order = order_;
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    stableSort(order, [&](std::size_t a, std::size_t b) {
      if (priority[a] != priority[b]) return priority[a] > priority[b];
      return flexibility[a] < flexibility[b];
    });
    double remaining = *mainP - spacing;
    std::size_t i = 0;
    while (i < n) {
      std::size_t j = i;
      while (j < n && priority[order[j]] == priority[order[i]]) ++j;
      double reserved = 0;
      for (std::size_t k = j; k < n; ++k) reserved += minimum[order[k]];
      double groupRemaining = remaining - reserved;
      for (std::size_t k = i; k < j; ++k) {
        std::size_t c = order[k];
        double share = std::max(0.0, groupRemaining / double(j - k));
        Size s = children_[c]->fit(offer(share), cache);
        sizes[c] = mainOf(s);
        cross = std::max(cross, crossOf(s));
        groupRemaining -= sizes[c];
        remaining -= sizes[c];
      }
      i = j;
    }
  }
  double sum = std::accumulate(sizes.begin(), sizes.end(), 0.0) + spacing;
  if (total) *total = h ? Size{sum, cross} : Size{cross, sum};
  return sizes;
}

double StackNode::baselines(const std::vector<double>& widths, std::optional<double> height, RenderCache& cache,
                            std::vector<double>& below, std::vector<Size>& sizes) {
  double ascent = 0, descent = 0;
  below.resize(children_.size());
  sizes.resize(children_.size());
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Size s = children_[i]->fit({widths[i], height}, cache);
    children_[i]->place({0, 0, widths[i], s.height}, cache);
    double b = children_[i]->firstBaseline(cache).value_or(s.height);
    below[i] = b;
    sizes[i] = s;
    ascent = std::max(ascent, b);
    descent = std::max(descent, s.height - b);
  }
  return ascent + descent;
}

Size StackNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  Size total;
  const std::vector<double>& sizes = mainSizes(p, cache, &total);
  if (axis_ == Axis::horizontal && alignment_ == 3) total.height = baselines(sizes, p.height, cache, below_, childSizes_);
  return total;
}

// Along the axis a child's size moves its followers (and, the stack's
// length changing, everything); across it a centred child keeps the
// stack's centre.
CentreHeld StackNode::centreHeldForChildren(CentreHeld held) const {
  if (alignment_ != 1) return {};
  return axis_ == Axis::horizontal ? CentreHeld{false, held.y} : CentreHeld{held.x, false};
}

void StackNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  bool h = axis_ == Axis::horizontal;
  const std::vector<double>& sizes = mainSizes(Proposal::of(frame.size()), cache, nullptr);
  double pos = h ? frame.x : frame.y;
  if (h && alignment_ == 3) {
    std::vector<double>& below = below_;
    std::vector<Size>& childSizes = childSizes_;
    double height = baselines(sizes, frame.height, cache, below, childSizes);
    double ascent = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) ascent = std::max(ascent, below[i]);
    double top = frame.y + (frame.height - height) / 2;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      children_[i]->place({pos, top + ascent - below[i], sizes[i], childSizes[i].height}, cache);
      pos += sizes[i] + spacing_;
    }
    return;
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Proposal offer = h ? Proposal{sizes[i], frame.height} : Proposal{frame.width, sizes[i]};
    Size s = children_[i]->fit(offer, cache);
    Rect r;
    if (h) {
      r = {pos, frame.y + alignOffset(alignment_, frame.height, s.height), sizes[i], s.height};
    } else {
      r = {frame.x + alignOffset(alignment_, frame.width, s.width), pos, s.width, sizes[i]};
    }
    children_[i]->place(r, cache);
    pos += sizes[i] + spacing_;
  }
}

Size ZStackNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  Size out;
  for (auto& c : children_) {
    Size s = c->fit(p, cache);
    out.width = std::max(out.width, s.width);
    out.height = std::max(out.height, s.height);
  }
  return out;
}
CentreHeld ZStackNode::centreHeldForChildren(CentreHeld held) const {
  return {held.x && alignment_.h == HAlign::center, held.y && alignment_.v == VAlign::center};
}
void ZStackNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  for (auto& c : children_) c->place(aligned(frame, c->fit(Proposal::of(frame.size()), cache), alignment_), cache);
}
const std::vector<std::size_t>& ZStackNode::byZ() {
  order_.resize(children_.size());
  std::iota(order_.begin(), order_.end(), 0);
  z_.resize(children_.size());
  bool layered = false;
  for (std::size_t i = 0; i < children_.size(); ++i) layered = (z_[i] = zIndexOf(children_[i].get())) != 0 || layered;
  if (layered) stableSort(order_, [&](std::size_t a, std::size_t b) { return z_[a] < z_[b]; });
  return order_;
}
void ZStackNode::draw(Painter& p, DrawContext& dc) {
  for (auto i : byZ()) children_[i]->draw(p, dc);
}
bool ZStackNode::hit(Point p, HitContext& h) {
  const auto& order = byZ();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (removing_.size() > *it && removing_[*it]) continue;
    if (children_[*it]->hit(p, h)) {
      h.chain.push_back(this);
      return true;
    }
  }
  return false;
}

std::vector<double> GridNode::columnWidths(std::optional<double> width) {
  std::vector<double> widths(columns_.size(), 0);
  double fixed = 0;
  int flexible = 0;
  for (auto& c : columns_) c.kind == GridItem::Kind::fixed ? (void)(fixed += c.size) : (void)++flexible;
  double spacing = columns_.size() > 1 ? hSpacing_ * double(columns_.size() - 1) : 0;
  double share = width && flexible ? (*width - fixed - spacing) / flexible : 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const GridItem& c = columns_[i];
    widths[i] = c.kind == GridItem::Kind::fixed ? c.size : std::clamp(share, c.size, std::max(c.size, c.maximum));
  }
  return widths;
}
Size GridNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  if (columns_.empty()) return {};
  auto widths = columnWidths(p.width);
  std::size_t cols = columns_.size();
  double height = 0;
  std::size_t rows = (children_.size() + cols - 1) / cols;
  for (std::size_t r = 0; r < rows; ++r) {
    double rowH = 0;
    for (std::size_t c = 0; c < cols && r * cols + c < children_.size(); ++c)
      rowH = std::max(rowH, children_[r * cols + c]->fit({widths[c], std::nullopt}, cache).height);
    height += rowH + (r + 1 < rows ? vSpacing_ : 0);
  }
  double width = std::accumulate(widths.begin(), widths.end(), 0.0) + (cols > 1 ? hSpacing_ * double(cols - 1) : 0);
  return {width, height};
}
void GridNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  if (columns_.empty()) return;
  auto widths = columnWidths(frame.width);
  std::size_t cols = columns_.size();
  double used = std::accumulate(widths.begin(), widths.end(), 0.0) + (cols > 1 ? hSpacing_ * double(cols - 1) : 0);
  double y = frame.y;
  for (std::size_t start = 0; start < children_.size(); start += cols) {
    double rowH = 0;
    for (std::size_t c = 0; c < cols && start + c < children_.size(); ++c)
      rowH = std::max(rowH, children_[start + c]->fit({widths[c], std::nullopt}, cache).height);
    double x = frame.x + (frame.width - used) / 2;
    for (std::size_t c = 0; c < cols && start + c < children_.size(); ++c) {
      Size s = children_[start + c]->fit({widths[c], rowH}, cache);
      children_[start + c]->place(aligned({x, y, widths[c], rowH}, s, {}), cache);
      x += widths[c] + hSpacing_;
    }
    y += rowH + vSpacing_;
  }
}

std::vector<Rect> FlowNode::arrange(std::optional<double> width, RenderCache& cache, Size* total) {
  std::vector<Rect> out;
  out.reserve(children_.size());
  double limit = width.value_or(kUnbounded);
  double x = 0, y = 0, rowH = 0, maxW = 0;
  for (auto& c : children_) {
    Size s = c->fit({width, std::nullopt}, cache);
    s.width = std::min(s.width, limit);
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

// ---- wrappers ----
void WrapperNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  child_->place(frame, cache);
}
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
  Size content = child_->fit({p.width, std::nullopt}, cache);
  return {p.width.value_or(content.width), p.height.value_or(content.height)};
}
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
  if (offset) *offset = std::clamp(*offset, 0.0, scrollLimit());
  child_->place({frame.x, frame.y, contentWidth_, contentHeight_}, cache);
}
void ScrollNode::draw(Painter& p, DrawContext& dc) {
  auto clip = p.clip(Path::rect(frame_));
  DrawContext inner = dc;
  Rect visible = transformedBounds(dc.transform, frame_);
  inner.clip = dc.clip ? intersect(*dc.clip, visible) : visible;
  const Point d = shift();
  inner.transform = Affine::translation(d.x, d.y).then(dc.transform);
  auto t = p.translate(d.x, d.y);
  child_->draw(p, inner);
}
void ScrollNode::survey(SurveyContext& sc) {
  SurveyContext inner = sc;
  Rect visible = transformedBounds(sc.transform, frame_);
  inner.clip = sc.clip ? intersect(*sc.clip, visible) : visible;
  const Point d = shift();
  inner.transform = Affine::translation(d.x, d.y).then(sc.transform);
  child_->survey(inner);
}
bool ScrollNode::hit(Point p, HitContext& h) {
  if (!frame_.contains(p)) return false;
  const Point d = shift();
  Point inner{p.x - d.x, p.y - d.y};
  child_->hit(inner, h);  // the scroll area itself takes wheel events
  h.chain.push_back(this);
  return true;
}
void ScrollNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  rc.centreHeld = {};  // the content scrolls from its top
  std::any& slot = rc.host.stateSlot(path_, "scroll");
  auto* kept = std::any_cast<std::shared_ptr<double>>(&slot);
  if (!kept || !*kept) {
    slot = std::make_shared<double>(0.0);
    kept = std::any_cast<std::shared_ptr<double>>(&slot);
  }
  offset = *kept;
  child_->resolve(rc);
}

Size PaddingNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  double hi = insets_.leading + insets_.trailing, vi = insets_.top + insets_.bottom;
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
    if (width_ && height_) return {*width_, *height_};
    Size s = child_->fit(inner, cache);
    return {width_.value_or(s.width), height_.value_or(s.height)};
  }
  auto clampAxis = [](std::optional<double> v, std::optional<double> lo, std::optional<double> hi) -> std::optional<double> {
    if (!v) return std::nullopt;
    double x = *v;
    if (hi) x = std::min(x, *hi);
    if (lo) x = std::max(x, *lo);
    return x;
  };
  Proposal inner{clampAxis(p.width, flex_.minWidth, flex_.maxWidth), clampAxis(p.height, flex_.minHeight, flex_.maxHeight)};
  Size s = child_->fit(inner, cache);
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
  Size s = child_->fit(Proposal::of(frame.size()), cache);
  child_->place(aligned(frame, s, flex_.alignment), cache);
}
void FrameNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  const double px = rc.host.pointTolerance();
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
  Size s = sizeThatFits(Proposal::of(frame.size()), cache);
  child_->place(aligned(frame, s, {}), cache);
}

void DecorNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  child_->place(frame, cache);
  decoration_->place(aligned(frame, decoration_->fit(Proposal::of(frame.size()), cache), alignment_), cache);
}
void DecorNode::draw(Painter& p, DrawContext& dc) {
  if (!above_) decoration_->draw(p, dc);
  child_->draw(p, dc);
  if (above_) decoration_->draw(p, dc);
}
bool DecorNode::hit(Point p, HitContext& h) {
  if ((above_ && decoration_->hit(p, h)) || child_->hit(p, h) || (!above_ && decoration_->hit(p, h))) {
    h.chain.push_back(this);
    return true;
  }
  return false;
}
void DecorNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  ResolveContext sub{rc.host, rc.path + (above_ ? "/overlay" : "/background"), 0, rc.animation, rc.pending, rc.disabled};
  decoration_->resolve(sub);
  child_->resolve(rc);
}
void DecorNode::forEachChild(const std::function<void(Node&)>& fn) {
  if (!above_) fn(*decoration_);
  fn(*child_);
  if (above_) fn(*decoration_);
}

Affine EffectNode::transform() const {
  switch (kind) {
    case Kind::offset: return Affine::translation(x, y);
    case Kind::scale: return Affine::scaling(x, y, anchorPoint(frame_, anchor));
    case Kind::rotation: return Affine::rotation(value, anchorPoint(frame_, anchor));
    default: return {};
  }
}
void EffectNode::draw(Painter& p, DrawContext& dc) {
  DrawContext inner = dc;
  switch (kind) {
    case Kind::offset: {
      auto s = p.translate(x, y);
      inner.transform = transform().then(dc.transform);
      child_->draw(p, inner);
      return;
    }
    case Kind::scale: {
      auto s = p.scale(x, y, anchorPoint(frame_, anchor));
      if (!s) return;
      inner.transform = transform().then(dc.transform);
      child_->draw(p, inner);
      return;
    }
    case Kind::rotation: {
      auto s = p.rotate(value, anchorPoint(frame_, anchor));
      inner.transform = transform().then(dc.transform);
      child_->draw(p, inner);
      return;
    }
    case Kind::rotation3D: {
      auto s = p.rotation3D(value, axis, frame_, anchor, x);
      child_->draw(p, inner);
      return;
    }
    case Kind::opacity: {
      // A faded branch is still walked (painting nothing) for its native children.
      auto s = p.opacity(value);
      inner.opacity *= std::clamp(value, 0.0, 1.0);
      child_->draw(p, inner);
      return;
    }
    case Kind::blur: {
      auto s = p.blur(value);
      child_->draw(p, inner);
      return;
    }
    case Kind::brightness: {
      auto s = p.brightness(value);
      child_->draw(p, inner);
      return;
    }
    case Kind::saturation: {
      auto s = p.saturation(value);
      child_->draw(p, inner);
      return;
    }
    case Kind::shadow: {
      auto s = p.shadow(color, value, {x, y});
      child_->draw(p, inner);
      return;
    }
    case Kind::clip: {
      auto s = p.clip(clipOutline());
      Rect visible = transformedBounds(dc.transform, frame_);
      inner.clip = dc.clip ? intersect(*dc.clip, visible) : visible;
      inner.clipPath = hostClip(dc.transform);
      child_->draw(p, inner);
      return;
    }
    case Kind::zIndex:
      child_->draw(p, inner);
      return;
  }
}
const Path& EffectNode::clipOutline() {
  if (clipFrame_ != frame_) {
    clip_ = shape.path(frame_);
    clipFrame_ = frame_;
    hostClip_.reset();
  }
  return clip_;
}
const std::shared_ptr<const Path>& EffectNode::hostClip(const Affine& transform) {
  const Path& outline = clipOutline();
  if (!hostClip_ || !(hostClipTransform_ == transform)) {
    hostClip_ = hostPath(outline, transform);
    hostClipTransform_ = transform;
  }
  return hostClip_;
}
void EffectNode::survey(SurveyContext& sc) {
  SurveyContext inner = sc;
  switch (kind) {
    case Kind::offset:
    case Kind::scale:
    case Kind::rotation:
      inner.transform = transform().then(sc.transform);
      break;
    case Kind::rotation3D:
      inner.unbounded = true;
      break;
    case Kind::opacity:
      inner.opacity *= std::clamp(value, 0.0, 1.0);
      break;
    case Kind::blur:
      inner.bleed += 3 * std::fabs(value) * stretch(sc.transform);
      break;
    case Kind::brightness:
      inner.brightness += value;
      break;
    case Kind::saturation:
      inner.saturation *= std::clamp(value, 0.0, 1.0);
      break;
    case Kind::shadow:
      inner.bleed += (3 * std::fabs(value) + std::max(std::fabs(x), std::fabs(y))) * stretch(sc.transform);
      break;
    case Kind::clip: {
      Rect visible = transformedBounds(sc.transform, frame_);
      inner.clip = sc.clip ? intersect(*sc.clip, visible) : visible;
      break;
    }
    case Kind::zIndex:
      break;
  }
  child_->survey(inner);
}
bool EffectNode::hit(Point p, HitContext& h) {
  Point inner = p;
  switch (kind) {
    case Kind::offset:
    case Kind::scale:
    case Kind::rotation: {
      auto inv = transform().inverted();
      if (!inv) return false;
      inner = inv->apply(p);
      break;
    }
    case Kind::opacity:
      if (!(value > 0)) return false;
      break;
    case Kind::clip:
      if (!shape.path(frame_).contains(p)) return false;
      break;
    default:
      break;
  }
  if (!child_->hit(inner, h)) return false;
  h.chain.push_back(this);
  return true;
}
void EffectNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  switch (kind) {
    case Kind::offset:
    case Kind::scale: {
      // Offsets are lengths; scales are factors.
      const double tolerance = kind == Kind::offset ? rc.host.pointTolerance() : 0;
      rc.animateInPlace(*this, "x", x, tolerance);
      rc.animateInPlace(*this, "y", y, tolerance);
      break;
    }
    case Kind::blur:
      rc.animateInPlace(*this, "value", value, rc.host.pointTolerance());
      break;
    case Kind::opacity:
    case Kind::brightness:
    case Kind::saturation:
    case Kind::rotation:
    case Kind::rotation3D:
      rc.animateInPlace(*this, "value", value);
      break;
    default:
      break;
  }
  // A scale or a turn draws the child's edges elsewhere than its frame's.
  if (kind == Kind::scale || kind == Kind::rotation || kind == Kind::rotation3D) rc.centreHeld = {};
  child_->resolve(rc);
}

bool InputNode::hit(Point p, HitContext& h) {
  switch (kind) {
    case Kind::hitTesting:
      if (!flag) return false;
      break;
    case Kind::contentShape:
      if (!shape.path(frame_).contains(p)) return false;
      child_->hit(p, h);  // the whole shape counts, content or not
      h.chain.push_back(this);
      return true;
    default:
      break;
  }
  return WrapperNode::hit(p, h);
}
void InputNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  rc.host.registerInput(this);
  if (kind == Kind::disabled && flag) rc.disabled = true;
  if (kind == Kind::button && label) {
    ButtonState state;
    state.enabled = !rc.disabled;
    std::any& pressed = rc.host.stateSlot(path_, "pressed");
    std::any& hovered = rc.host.stateSlot(path_, "hovered");
    if (auto* b = std::any_cast<bool>(&pressed)) state.pressed = *b;
    if (auto* b = std::any_cast<bool>(&hovered)) state.hovered = *b;
    child_ = label(state).node();
  }
  child_->resolve(rc);
}

namespace {

// Where a transition has brought its child at a progress (1: in place):
// moved, faded, scaled about its anchor and blurred. Drawing and the damage
// survey both take it from here.
struct TransitionPose {
  double dx = 0, dy = 0, opacity = 1, scale = 1, blur = 0;
  Point anchor;
  Affine transform() const { return Affine::scaling(scale, scale, anchor).then(Affine::translation(dx, dy)); }
};

TransitionPose transitionPose(const Transition::Effect& e, double progress, Rect frame) {
  const double f = std::clamp(progress, 0.0, 1.0), q = 1 - f;
  TransitionPose t;
  t.dx = e.offset.x * q;
  t.dy = e.offset.y * q;
  if (e.moveEdge) {
    switch (*e.moveEdge) {
      case Edge::top: t.dy -= frame.maxY() * q; break;
      case Edge::bottom: t.dy += frame.height * q; break;
      case Edge::leading: t.dx -= frame.maxX() * q; break;
      case Edge::trailing: t.dx += frame.width * q; break;
    }
  }
  t.opacity = e.fade ? f : 1;
  t.scale = e.scale + (1 - e.scale) * f;
  t.blur = e.blur * q;
  t.anchor = anchorPoint(frame, e.anchor);
  return t;
}

}  // namespace

void MetaNode::draw(Painter& p, DrawContext& dc) {
  if (kind != Kind::transition || progress >= 1) {
    child_->draw(p, dc);
    return;
  }
  const TransitionPose t = transitionPose(removing ? transition.removal : transition.insertion, progress, frame_);
  DrawContext inner = dc;
  auto fade = p.opacity(t.opacity);
  if (!fade) return;
  inner.opacity *= t.opacity;
  auto move = p.translate(t.dx, t.dy);
  auto scale = p.scale(t.scale, t.scale, t.anchor);
  if (!scale) return;
  auto blur = p.blur(t.blur);
  inner.transform = t.transform().then(dc.transform);
  child_->draw(p, inner);
}
void MetaNode::survey(SurveyContext& sc) {
  if (kind != Kind::transition || progress >= 1) {
    child_->survey(sc);
    return;
  }
  // As drawn: faded, moved, scaled and blurred by how far the transition is.
  const TransitionPose t = transitionPose(removing ? transition.removal : transition.insertion, progress, frame_);
  if (!(std::fabs(t.scale) > 1e-9) || !std::isfinite(t.scale)) return;
  SurveyContext inner = sc;
  inner.opacity *= t.opacity;
  inner.bleed += 3 * t.blur * stretch(sc.transform);
  inner.transform = t.transform().then(sc.transform);
  child_->survey(inner);
}
void MetaNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  ViewHost& host = rc.host;
  switch (kind) {
    case Kind::tag:
      tag_ = text;
      break;
    case Kind::appear:
      host.appearNext.insert(key_);
      if (!host.appearSeen.count(key_) && action) rc.pending->push_back(action);
      break;
    case Kind::disappear:
      if (action) host.disappearNext[key_] = action;
      break;
    case Kind::change: {
      auto it = host.changeSeen.find(key_);
      if (it != host.changeSeen.end() && !(it->second == changeKey) && changeAction)
        rc.pending->push_back([fn = changeAction, old = it->second.number(), now = changeKey.number()] { fn(old, now); });
      host.changeNext[key_] = changeKey;
      break;
    }
    case Kind::animation: {
      auto it = host.animationKeysSeen.find(key_);
      bool changed = it != host.animationKeysSeen.end() && !(it->second == changeKey);
      host.animationKeysNext[key_] = changeKey;
      if (changed) {
        ResolveContext sub = rc;
        sub.animation = animation;
        child_->resolve(sub);
        rc.depth = sub.depth;
        return;
      }
      break;
    }
    default:
      break;
  }
  child_->resolve(rc);
}

void ComponentNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  BuildContext ctx(rc.host, rc.path);
  View v = body_ ? body_(ctx) : View();
  child_ = v.node() ? v.node() : std::make_shared<EmptyNode>();
  if (timeline_) rc.host.requestFrameAt(rc.host.now() + interval_);
  child_->resolve(rc);
}

}  // namespace brim::ui

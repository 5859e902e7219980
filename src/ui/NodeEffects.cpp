// The effect wrapper: drawing, survey, hit testing and resolving of each
// effect.
#include "ui/Node.h"

#include "ui/NodeShared.h"
#include "ui/ViewHost.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brim::ui {

using namespace nodes;

namespace {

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

}  // namespace

Affine EffectNode::transform() const {
  switch (kind) {
    case Kind::offset: return Affine::translation(x, y);
    case Kind::scale: return Affine::scaling(x, y, anchorPoint(frame_, anchor));
    case Kind::rotation: return Affine::rotation(value, anchorPoint(frame_, anchor));
    default: return {};
  }
}
void EffectNode::draw(Painter& p, DrawContext& dc) {
  if (culled(dc)) return;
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

namespace {
// Whether anything below changes its look without a survey.
bool movesBySelf(Node& n) {
  if (dynamic_cast<TickingCanvasNode*>(&n) || dynamic_cast<NativeNode*>(&n)) return true;
  bool found = false;
  n.forEachChild([&found](Node& c) { found = found || movesBySelf(c); });
  return found;
}
}  // namespace

void KeptNode::survey(SurveyContext& sc) {
  const std::size_t first = sc.out->size();
  child_->survey(sc);
  std::size_t look = 0x6b657074;
  for (std::size_t i = first; i < sc.out->size(); ++i) look = mix(mix(look, (*sc.out)[i].key), (*sc.out)[i].look);
  look_ = look;
  keepable_ = sc.out->size() > first && !movesBySelf(*child_);
}

void KeptNode::draw(Painter& p, DrawContext& dc) {
  if (p.skipping() || culled(dc)) return;
  cairo_matrix_t m;
  cairo_get_matrix(p.cairo(), &m);
  const Affine& t = dc.transform;
  // Moved or scaled evenly (a hovered button grows a little), not turned.
  const bool straight = t.a > 0 && t.a == t.d && t.b == 0 && t.c == 0 && m.xy == 0 && m.yx == 0 && m.xx > 0 && m.xx == m.yy;
  // While something moves, each frame's look would be a picture of its own:
  // a look is kept from its second draw on (what moves it may be a build
  // at every frame as well as an animation).
  const bool seen = look_ == lastDrawnLook_;
  lastDrawnLook_ = look_;
  if (!straight || !keepable_ || !seen || dc.host.animating() || drawn_.isEmpty() || drawn_ == kHoldsNative) {
    child_->draw(p, dc);
    return;
  }
  // Where the subtree draws, in this node's space, widened to whole device
  // pixels.
  const double s = m.xx;
  const Rect reach{(drawn_.x - t.tx) / t.a, (drawn_.y - t.ty) / t.a, drawn_.width / t.a, drawn_.height / t.a};
  const double x0 = std::floor(s * reach.x + m.x0), y0 = std::floor(s * reach.y + m.y0);
  const double x1 = std::ceil(s * reach.maxX() + m.x0), y1 = std::ceil(s * reach.maxY() + m.y0);
  // A hair under the whole pixels, so that the picture's size does not
  // round up to one more.
  const Rect box{(x0 - m.x0) / s, (y0 - m.y0) / s, (x1 - x0 - 1e-6) / s, (y1 - y0 - 1e-6) / s};
  const double offX = s * (frame_.x - box.x), offY = s * (frame_.y - box.y);
  if (pictureKey_.empty() || keyedLook_ != look_ || keyedScale_ != s || keyedX_ != offX || keyedY_ != offY || keyedSize_ != frame_.size()) {
    char place[128];
    std::snprintf(place, sizeof place, "|%zx|%.6g|%.6g|%.6g|%.6g|%.6g", look_, s, offX, offY, frame_.width, frame_.height);
    pictureKey_ = key_ + place;
    keyedLook_ = look_, keyedScale_ = s, keyedX_ = offX, keyedY_ = offY, keyedSize_ = frame_.size();
  }
  // Drawn whole, whatever part of it this frame repaints.
  DrawContext whole = dc;
  whole.only = nullptr;
  // The picture's device pixels are the host's shifted by whole pixels,
  // set as such: a transform made again from the box would round the
  // shapes' edges a little differently.
  const cairo_matrix_t shifted{s, 0, 0, s, m.x0 - x0, m.y0 - y0};
  p.cached(pictureKey_, box, [&](Painter& q) {
    cairo_set_matrix(q.cairo(), &shifted);
    child_->draw(q, whole);
  });
}

}  // namespace brim::ui

// The effect wrapper: drawing, survey, hit testing and resolving of each
// effect.
#include "ui/Node.h"

#include "ui/NodeShared.h"
#include "ui/ViewHost.h"

#include <algorithm>
#include <cmath>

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

}  // namespace brim::ui

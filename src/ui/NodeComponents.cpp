// Identity and life: ids, tags, appearing and leaving, changes,
// transitions and animations; components built at resolve.
#include "ui/Node.h"

#include "ui/NodeShared.h"
#include "ui/ViewHost.h"

#include <algorithm>
#include <cmath>

namespace brim::ui {

using namespace nodes;

namespace {

// Where a transition has brought its child at a progress (1: in place):
// moved, faded, scaled about its anchor and blurred. Drawing and the damage
// survey both take it from here.
struct TransitionPose {
  double dx = 0, dy = 0, opacity = 1, scale = 1, blur = 0;
  Point anchor;
  // Scaled about the anchor first and moved after, so dx and dy are not scaled themselves.
  Affine transform() const { return Affine::scaling(scale, scale, anchor).then(Affine::translation(dx, dy)); }
};

TransitionPose transitionPose(const Transition::Effect& e, double progress, Rect frame) {
  const double f = std::clamp(progress, 0.0, 1.0), q = 1 - f;
  TransitionPose t;
  t.dx = e.offset.x * q;
  t.dy = e.offset.y * q;
  // At progress 0 the top and leading moves have carried the frame wholly past the layout origin,
  // the bottom and trailing ones only by its own size. At 0.25 (q = 0.75) a frame at y 100, 40
  // high, goes up by 140 * 0.75 = 105 for top, or down by 40 * 0.75 = 30 for bottom.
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
  if (culled(dc)) return;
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
  // Negated so that a NaN scale is refused along with one near zero; the subtree then adds no
  // records.
  if (!(std::fabs(t.scale) > 1e-9) || !std::isfinite(t.scale)) return;
  SurveyContext inner = sc;
  inner.opacity *= t.opacity;
  inner.bleed += 3 * t.blur * stretch(sc.transform);
  inner.transform = t.transform().then(sc.transform);
  child_->survey(inner);
}
// Appear, change and animation look their key up in the host's Seen maps and write to the Next
// ones, so a key missing from Seen means a first build. Actions are queued or stored here, not run
// while the tree resolves.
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
      // A first build has no old value and reports nothing. Both numbers are copied into the
      // closure, out of reach of later changes to the map: 3 becoming 5 calls fn(3, 5).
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
        // A copy keeps the animation to this subtree; only the depth is handed back to the
        // caller's context.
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
  // Each resolve asks for just one frame, so the timeline goes on only as long as it is resolved
  // again.
  if (timeline_) rc.host.requestFrameAt(rc.host.now() + interval_);
  child_->resolve(rc);
}

}  // namespace brim::ui

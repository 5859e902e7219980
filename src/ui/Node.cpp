// The base node: the survey, remembered fits, animations moving on, and
// the transforms.
#include "ui/Node.h"

#include "ui/NodeShared.h"
#include "ui/ViewHost.h"

#include <algorithm>
#include <cmath>

namespace brim::ui {

using namespace nodes;

void SurveyContext::add(Node& n, std::size_t content, double extra, std::size_t* where) {
  n.drawn_ = {};
  if (!(opacity > 0)) return;  // draws nothing
  Rect b = unbounded ? (clip ? *clip : whole) : transformedBounds(transform, n.frame().grownBy(extra));
  if (clip) b = intersect(b, *clip);
  if (b.isEmpty()) return;
  b = b.grownBy(bleed);
  // Where and how it is drawn, then what: a leaf that changes only what it
  // shows gets its new digest from the first part.
  std::size_t at = 0x5eed;
  at = mix(mix(mix(mix(mix(mix(at, transform.a), transform.b), transform.c), transform.d), transform.tx), transform.ty);
  at = mix(mix(mix(mix(mix(at, opacity), brightness), saturation), n.frame()), bleed);
  if (clip) at = mix(at, *clip);
  if (where) *where = at;
  out->push_back({n.keyHash_, mix(at, content), b, bleed > 0});
  n.drawn_ = b;
}

// A branch's drawn_ is where its leaves were found, all together (see
// ViewHost::layOut), or kHoldsNative when one of them is a native child:
// every draw places those, so such a branch is always entered. A frame that
// repaints a small region thus passes whole branches by, with their clips
// and layers, instead of walking down to each leaf to find it outside.
bool Node::culled(const DrawContext& dc) const {
  if (!dc.only || drawn_ == kHoldsNative) return false;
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

}  // namespace brim::ui

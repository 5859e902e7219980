/*
 * Writes stamped lines for clicks, drawn frames and shape changes. frameBegins stores a start time
 * that the next frameDrawn uses up; frameDrawn then walks the view tree once per tag to work out
 * its opacity. last_ runs parallel to tags_ and remembers what was written, so that a view that
 * stays hidden is not reported on each frame. Without tags nothing is written.
 */
#include "app/FrameTrace.h"

#include "base/Trace.h"
#include "ui/Node.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brim {

namespace {
// Best opacity of `tag` below n, n's ancestors giving `above`; -1 when absent.
double search(ui::Node& n, double above, std::string_view tag) {
  // Multiplied on the way down: a view inside an opacity of 0.5 and a fade at progress 0.4 gets
  // 0.2.
  double here = above;
  if (auto* e = dynamic_cast<ui::EffectNode*>(&n); e && e->kind == ui::EffectNode::Kind::opacity) here *= std::clamp(e->value, 0.0, 1.0);
  if (auto* m = dynamic_cast<ui::MetaNode*>(&n)) {
    // The progress itself is the factor for insertions and removals alike, so a removed view dims
    // as its progress falls towards 0.
    if (m->kind == ui::MetaNode::Kind::transition && m->progress < 1) {
      const auto& effect = m->removing ? m->transition.removal : m->transition.insertion;
      if (effect.fade) here *= std::clamp(m->progress, 0.0, 1.0);
    }
    // The walk ends at the first match on a branch, so effects inside the tagged view do not
    // count.
    if (m->kind == ui::MetaNode::Kind::tag && m->text == tag) return here;
  }
  double best = -1;
  n.forEachChild([&](ui::Node& c) { best = std::max(best, search(c, here, tag)); });
  return best;
}
}  // namespace

std::vector<std::string> FrameTrace::parseTags(std::string_view value) { return traceTags(value); }

std::vector<std::string> FrameTrace::tagsFromEnvironment() {
  const char* v = std::getenv(kVariable);
  return v ? parseTags(v) : std::vector<std::string>{};
}

// Members are initialised in declaration order, so tags_ is already filled when last_ and
// traceShape_ read it; the parameter has been moved from by then.
FrameTrace::FrameTrace(std::vector<std::string> tags, std::function<void(const std::string&)> out)
    : tags_(std::move(tags)),
      last_(tags_.size()),
      traceShape_(std::find(tags_.begin(), tags_.end(), kShapeTag) != tags_.end()),
      out_(std::move(out)) {}

double FrameTrace::seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void FrameTrace::write(const std::string& what) const {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "brimlet: trace %.6f ", seconds());
  const std::string line = stamp + what;
  if (out_) {
    out_(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void FrameTrace::clic() {
  if (!tags_.empty()) write("clic");
}

void FrameTrace::frameBegins() {
  if (!tags_.empty()) begun_ = seconds();
}

void FrameTrace::frameDrawn(const ui::ViewHost& host) {
  if (tags_.empty()) return;
  // A frame drawn without its beginning told began now.
  const double begun = begun_.value_or(seconds());
  // Cleared so that a later frame drawn without frameBegins does not reuse this start time.
  begun_.reset();
  char when[32];
  std::snprintf(when, sizeof when, " %.6f", begun);
  write(std::string("image") + when);
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    // Rounded to hundredths, so 0.004 counts as 0. last_ starts empty, so the first frame writes a
    // 0 even for an absent view; after that a 0 is written only when it follows another value.
    const int centiemes = int(std::lround(drawnOpacity(host, tags_[i]) * 100));
    // Every frame that draws the view, and the one that stops drawing it.
    if (last_[i] == centiemes && centiemes == 0) continue;
    last_[i] = centiemes;
    char value[48];
    std::snprintf(value, sizeof value, " %.2f %.6f", centiemes / 100.0, begun);
    write("vue " + tags_[i] + value);
  }
}

void FrameTrace::shape(const std::vector<Rect>& pixels) {
  if (!traceShape_) return;
  Rect bounds{};
  if (!pixels.empty()) {
    double x0 = pixels[0].x, y0 = pixels[0].y, x1 = pixels[0].maxX(), y1 = pixels[0].maxY();
    for (const Rect& r : pixels) {
      x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
      x1 = std::max(x1, r.maxX()), y1 = std::max(y1, r.maxY());
    }
    bounds = {x0, y0, x1 - x0, y1 - y0};
  }
  // shapeBounds_ starts empty, so the first call writes a line even for an empty shape.
  if (shapeBounds_ == bounds) return;
  shapeBounds_ = bounds;
  char value[96];
  std::snprintf(value, sizeof value, "shape %g %g %g %g", bounds.x, bounds.y, bounds.width, bounds.height);
  write(value);
}

double FrameTrace::drawnOpacity(const ui::ViewHost& host, std::string_view tag) {
  ui::Node* root = host.root();
  if (!root) return 0;
  return std::max(0.0, search(*root, 1, tag));
}

}  // namespace brim

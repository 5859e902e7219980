/*
 * Turns a tagged view into the outline it is drawn within, then an outline into whole-pixel
 * rectangles. The second step rasterises the path into an 8-bit mask, finds the covered runs of
 * each row and merges equal rows downwards. The two functions share no state, and an absent
 * outline passes through as an empty list.
 */
#include "ui/Outline.h"

#include "ui/Node.h"
#include "ui/ViewHost.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace brim::ui {

namespace {

// Below one step of 8-bit alpha: nothing shows.
constexpr double kInvisible = 1.0 / 512;
// The largest mask side, in pixels; a larger outline yields no rectangles.
constexpr int kMaxSide = 8192;

}  // namespace

std::optional<Path> drawnOutline(const ViewHost& host, std::string_view tag) {
  std::vector<Node*> found = host.findByTag(tag);
  if (found.empty()) return std::nullopt;
  Node* top = found.front();
  double opacity = 1;
  std::optional<Path> clip;
  // Goes from the outermost modifier inwards: opacities multiply, while the first clip met is
  // kept.
  for (Node* n = top; n; n = n->wrapped()) {
    auto* e = dynamic_cast<EffectNode*>(n);
    if (!e) continue;
    if (e->kind == EffectNode::Kind::opacity) opacity *= e->value;
    if (e->kind == EffectNode::Kind::clip && !clip) clip = e->shape.path(e->frame());
  }
  // Written as a negation so that a NaN opacity also counts as invisible.
  if (!(opacity > kInvisible)) return std::nullopt;
  if (!clip) clip = Path::rect(top->frame());
  return clip;
}

std::vector<Rect> pixelRects(const std::optional<Path>& outline, PixelRule rule) {
  std::vector<Rect> out;
  if (!outline || outline->empty()) return out;
  Rect b = outline->controlBounds();
  // Converting a non-finite value to int would be undefined.
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height)) return out;
  // Rounded outwards: x from -0.5 to 10.2 gives x0 = -1 and w = 12.
  const int x0 = int(std::floor(b.x)), y0 = int(std::floor(b.y));
  const int w = int(std::ceil(b.maxX())) - x0, h = int(std::ceil(b.maxY())) - y0;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return out;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(mask);
  // Without smoothing a pixel is filled when its centre lies inside; with
  // it, any coverage leaves some alpha.
  const bool touched = rule == PixelRule::touched;
  if (!touched) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Unsmoothed alpha is either 0 or 255, so 128 separates the two.
  const unsigned char threshold = touched ? 1 : 128;
  // Brings the outline's corner to the mask's origin; the rectangles add x0 and y0 back.
  cairo_translate(cr, -x0, -y0);
  outline->apply(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mask);
  const unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  // Runs of a row that repeats the previous row's grow that row's rectangles.
  std::vector<Rect> previous, row;
  for (int y = 0; y < h; ++y) {
    const unsigned char* line = data + y * stride;
    // Most rows repeat the one above (the island's sides are straight).
    if (y > 0 && std::memcmp(line, line - stride, std::size_t(w)) == 0) {
      for (Rect& r : previous) r.height += 1;
      continue;
    }
    row.clear();
    for (int x = 0; x < w;) {
      if (line[x] < threshold) {
        ++x;
        continue;
      }
      int start = x;
      while (x < w && line[x] >= threshold) ++x;
      row.push_back({double(x0 + start), double(y0 + y), double(x - start), 1});
    }
    // Rows with different alpha can still have the same runs.
    bool same = row.size() == previous.size();
    for (std::size_t i = 0; same && i < row.size(); ++i) same = row[i].x == previous[i].x && row[i].width == previous[i].width;
    if (same) {
      for (Rect& r : previous) r.height += 1;
    } else {
      out.insert(out.end(), previous.begin(), previous.end());
      previous = row;
    }
  }
  // The last group has no differing row after it to push it out.
  out.insert(out.end(), previous.begin(), previous.end());
  cairo_surface_destroy(mask);
  return out;
}

}  // namespace brim::ui

#include "ui/Painter.h"

#include "ui/RenderCache.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace brim::ui {

namespace {

using Mat3 = std::array<double, 9>;

Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  return r;
}

bool invert(const Mat3& m, Mat3& out) {
  double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  double det = a * A + b * B + c * C;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  out = {A / det, -(b * i - c * h) / det, (b * f - c * e) / det, B / det, (a * i - c * g) / det, -(a * f - c * d) / det,
         C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
  return true;
}

Mat3 fromCairo(const cairo_matrix_t& m) { return {m.xx, m.xy, m.x0, m.yx, m.yy, m.y0, 0, 0, 1}; }
Mat3 translation(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

// A copy of a group's image surface with the same device placement.
cairo_surface_t* copyGroupSurface(cairo_pattern_t* group) {
  cairo_surface_t* src = nullptr;
  if (cairo_pattern_get_surface(group, &src) != CAIRO_STATUS_SUCCESS || !src ||
      cairo_surface_get_type(src) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(src) != CAIRO_FORMAT_ARGB32)
    return nullptr;
  cairo_surface_flush(src);
  int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
  // A group wholly outside the clip is empty: nothing to copy (or blur).
  if (w <= 0 || h <= 0 || !cairo_image_surface_get_data(src)) return nullptr;
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_image_surface_get_stride(copy) == cairo_image_surface_get_stride(src))
    std::memcpy(cairo_image_surface_get_data(copy), cairo_image_surface_get_data(src),
                std::size_t(cairo_image_surface_get_stride(src)) * h);
  cairo_surface_mark_dirty(copy);
  double ox, oy, sx, sy;
  cairo_surface_get_device_offset(src, &ox, &oy);
  cairo_surface_get_device_scale(src, &sx, &sy);
  cairo_surface_set_device_offset(copy, ox, oy);
  cairo_surface_set_device_scale(copy, sx, sy);
  return copy;
}

cairo_pattern_t* patternLike(cairo_surface_t* surface, cairo_pattern_t* like) {
  cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
  cairo_matrix_t m;
  cairo_pattern_get_matrix(like, &m);
  cairo_pattern_set_matrix(p, &m);
  return p;
}

double deviceLength(cairo_t* cr, double d) {
  double dx = d, dy = 0;
  cairo_user_to_device_distance(cr, &dx, &dy);
  return std::hypot(dx, dy);
}

// Cairo blends stops unpremultiplied; views expect premultiplied blending,
// where a transparent stop's colour counts for nothing ("white to clear"
// fades white, not through grey). A transparent stop takes the colour of its
// neighbours on each side.
void addStops(cairo_pattern_t* p, const std::vector<GradientStop>& stops) {
  auto add = [p](double at, const Color& rgb, double alpha) { cairo_pattern_add_color_stop_rgba(p, at, rgb.red, rgb.green, rgb.blue, alpha); };
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const GradientStop& s = stops[i];
    if (s.color.alpha > 0) {
      add(s.location, s.color, s.color.alpha);
      continue;
    }
    const Color* left = nullptr;
    const Color* right = nullptr;
    for (std::size_t j = i; j-- > 0;)
      if (stops[j].color.alpha > 0) { left = &stops[j].color; break; }
    for (std::size_t j = i + 1; j < stops.size(); ++j)
      if (stops[j].color.alpha > 0) { right = &stops[j].color; break; }
    add(s.location, left ? *left : right ? *right : s.color, 0);
    if (left && right) add(s.location, *right, 0);
  }
}

cairo_line_cap_t toCairo(LineCap cap) {
  switch (cap) {
    case LineCap::round: return CAIRO_LINE_CAP_ROUND;
    case LineCap::square: return CAIRO_LINE_CAP_SQUARE;
    case LineCap::butt: break;
  }
  return CAIRO_LINE_CAP_BUTT;
}

bool finite(double v) { return std::isfinite(v); }

// A downscaled copy of an image, kept on the image itself (freed with it):
// a good downscaling filter costs far more than a frame may, so it runs once
// per size instead of every frame.
struct ScaledCopy {
  int w, h;
  cairo_surface_t* surface;
};
cairo_user_data_key_t kScaledCopyKey;

cairo_surface_t* scaledCopy(cairo_surface_t* src, int w, int h) {
  auto* cached = static_cast<ScaledCopy*>(cairo_surface_get_user_data(src, &kScaledCopyKey));
  if (cached && cached->w == w && cached->h == h) return cached->surface;
  auto* copy = new ScaledCopy{w, h, cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)};
  cairo_t* cr = cairo_create(copy->surface);
  cairo_scale(cr, double(w) / cairo_image_surface_get_width(src), double(h) / cairo_image_surface_get_height(src));
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_set_user_data(src, &kScaledCopyKey, copy, [](void* p) {
    auto* c = static_cast<ScaledCopy*>(p);
    cairo_surface_destroy(c->surface);
    delete c;
  });
  return copy->surface;
}

// A picture laid down a fraction of a device pixel off the grid is
// resampled at every paint, several times the cost of a plain copy. One that
// comes back to the same fraction (a still layer under something moving)
// keeps the resampled pixels on whole pixels, made on its second paint
// there, so that what moves and is painted once does not pay for a copy.
// Kept on the picture itself and freed with it.
struct ResampledCopy {
  double fx = -1, fy = -1;
  cairo_surface_t* surface = nullptr;
};
cairo_user_data_key_t kResampledCopyKey;

cairo_surface_t* resampledCopy(cairo_surface_t* picture, double fx, double fy, RenderCache& cache) {
  auto* copy = static_cast<ResampledCopy*>(cairo_surface_get_user_data(picture, &kResampledCopyKey));
  if (!copy) {
    copy = new ResampledCopy;
    if (cairo_surface_set_user_data(picture, &kResampledCopyKey, copy, [](void* p) {
          auto* c = static_cast<ResampledCopy*>(p);
          if (c->surface) cairo_surface_destroy(c->surface);
          delete c;
        }) != CAIRO_STATUS_SUCCESS) {
      delete copy;
      return nullptr;
    }
  }
  if (copy->fx != fx || copy->fy != fy) {
    // Somewhere new: resampled directly until it comes back there.
    if (copy->surface) cairo_surface_destroy(copy->surface);
    copy->surface = nullptr;
    copy->fx = fx, copy->fy = fy;
    return nullptr;
  }
  if (copy->surface) return copy->surface;
  // The same paint onto nothing: the resampled pixels themselves, and one
  // more row or column where the fraction spreads them.
  const int w = cairo_image_surface_get_width(picture) + (fx > 0 ? 1 : 0);
  const int h = cairo_image_surface_get_height(picture) + (fy > 0 ? 1 : 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, fx, fy);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  copy->surface = surface;
  cache.countResampledCopy();
  return surface;
}

}  // namespace

LinearGradient LinearGradient::even(std::vector<Color> colors, Point start, Point end) {
  LinearGradient g{{}, start, end};
  for (std::size_t i = 0; i < colors.size(); ++i)
    g.stops.push_back({colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0, colors[i]});
  return g;
}

Painter::Painter(cairo_t* cr) : Painter(cr, RenderCache::main()) {}
Painter::Painter(cairo_t* cr, RenderCache& cache) : cr_(cr), cache_(cache) {}

Painter::Scope::Scope(Scope&& o) noexcept : painter_(o.painter_), kind_(std::exchange(o.kind_, None{})) {}

Painter::Scope::~Scope() {
  if (!std::holds_alternative<None>(kind_)) painter_->end(*this);
}

Painter::Scope Painter::saved() {
  cairo_save(cr_);
  return Scope(this, Scope::Saved{});
}

#define BRIM_SKIP_IF(cond)                    \
  if (skip_ > 0 || (cond)) {                  \
    ++skip_;                                  \
    return Scope(this, Scope::Skipped{});     \
  }

Painter::Scope Painter::translate(double dx, double dy) {
  BRIM_SKIP_IF(!finite(dx) || !finite(dy));
  Scope s = saved();
  cairo_translate(cr_, dx, dy);
  return s;
}

Painter::Scope Painter::rotate(double radians, Point anchor) {
  BRIM_SKIP_IF(!finite(radians) || !finite(anchor.x) || !finite(anchor.y));
  Scope s = saved();
  cairo_translate(cr_, anchor.x, anchor.y);
  cairo_rotate(cr_, radians);
  cairo_translate(cr_, -anchor.x, -anchor.y);
  return s;
}

Painter::Scope Painter::scale(double sx, double sy, Point anchor) {
  // A zero scale would make the matrix singular: Cairo would refuse every
  // later call on this context, so the subtree is skipped instead.
  BRIM_SKIP_IF(!finite(sx) || !finite(sy) || std::fabs(sx) < 1e-9 || std::fabs(sy) < 1e-9 || !finite(anchor.x) ||
               !finite(anchor.y));
  Scope s = saved();
  cairo_translate(cr_, anchor.x, anchor.y);
  cairo_scale(cr_, sx, sy);
  cairo_translate(cr_, -anchor.x, -anchor.y);
  return s;
}

Painter::Scope Painter::mirror(Point anchor) { return scale(-1, 1, anchor); }

namespace {

// Whether the polygon `turns` turns one way all round (straight runs
// allowed) and the rectangle [x0, x1] × [y0, y1] lies on the inner side of
// every edge of the polygon `edges`.
bool convexAndHolds(const std::vector<Point>& turns, const std::vector<Point>& edges, double x0, double y0, double x1,
                    double y1) {
  auto cross = [](Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  int turn = 0;
  const std::size_t n = turns.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double c = cross(turns[i], turns[(i + 1) % n], turns[(i + 2) % n]);
    if (std::fabs(c) < 1e-12) continue;
    const int sign = c > 0 ? 1 : -1;
    if (turn == 0) turn = sign;
    if (sign != turn) return false;
  }
  if (turn == 0) return false;
  const Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const std::size_t m = edges.size();
  for (std::size_t i = 0; i < m; ++i)
    for (const Point& c : corners)
      if (cross(edges[i], edges[(i + 1) % m], c) * turn < 0) return false;
  return true;
}

// Whether the current path, one closed convex outline, holds the whole
// user-space rectangle [x0, x1] × [y0, y1]. Curves are flattened into chords,
// which lie inside a convex outline: a rectangle inside the chords is inside
// the outline. Anything else (several outlines, a concave one) says no.
bool convexPathHolds(cairo_t* cr, double x0, double y0, double x1, double y1) {
  // First the outline's box, from its points alone: most fills (a whole
  // redraw, anything smaller than the damage) end here, unflattened.
  double px0 = 0, py0 = 0, px1 = 0, py1 = 0;
  cairo_path_extents(cr, &px0, &py0, &px1, &py1);
  if (x0 < px0 || y0 < py0 || x1 > px1 || y1 > py1) return false;
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  if (!flat || flat->status != CAIRO_STATUS_SUCCESS) {
    if (flat) cairo_path_destroy(flat);
    return false;
  }
  // The outline's corners, dropping repeats; one move only.
  thread_local std::vector<Point> pts;
  pts.clear();
  int moves = 0;
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t& d = flat->data[i];
    if (d.header.type == CAIRO_PATH_MOVE_TO) ++moves;
    if (d.header.type != CAIRO_PATH_MOVE_TO && d.header.type != CAIRO_PATH_LINE_TO) continue;
    Point p{d.header.length > 1 ? flat->data[i + 1].point.x : 0, d.header.length > 1 ? flat->data[i + 1].point.y : 0};
    if (pts.empty() || std::fabs(p.x - pts.back().x) > 1e-9 || std::fabs(p.y - pts.back().y) > 1e-9) pts.push_back(p);
  }
  cairo_path_destroy(flat);
  if (moves != 1) return false;
  while (pts.size() > 1 && std::fabs(pts.front().x - pts.back().x) <= 1e-9 && std::fabs(pts.front().y - pts.back().y) <= 1e-9)
    pts.pop_back();
  if (pts.size() < 3) return false;
  return convexAndHolds(pts, pts, x0, y0, x1, y1);
}

// The same question answered from the outline's own points, without
// flattening it (which allocates, at every frame that redraws inside the
// island): when the points and curve handles in order turn one way, the
// outline is convex and each curve bulges outside its chord, so a rectangle
// inside the polygon of the segments' ends is inside the outline. No says
// only "cannot tell this way".
bool controlPolygonHolds(const Path& path, double x0, double y0, double x1, double y1) {
  thread_local std::vector<Point> all, ends;
  all.clear();
  ends.clear();
  auto add = [](std::vector<Point>& v, Point p) {
    if (v.empty() || std::fabs(p.x - v.back().x) > 1e-9 || std::fabs(p.y - v.back().y) > 1e-9) v.push_back(p);
  };
  int moves = 0;
  for (const Path::Element& e : path.elements()) {
    switch (e.verb) {
      case Path::Verb::move: ++moves; [[fallthrough]];
      case Path::Verb::line: add(all, e.p[0]); add(ends, e.p[0]); break;
      case Path::Verb::quad: add(all, e.p[0]); add(all, e.p[1]); add(ends, e.p[1]); break;
      case Path::Verb::cubic: add(all, e.p[0]); add(all, e.p[1]); add(all, e.p[2]); add(ends, e.p[2]); break;
      case Path::Verb::close: break;
    }
  }
  if (moves != 1) return false;
  for (auto* v : {&all, &ends})
    while (v->size() > 1 && std::fabs(v->front().x - v->back().x) <= 1e-9 && std::fabs(v->front().y - v->back().y) <= 1e-9) v->pop_back();
  if (ends.size() < 3) return false;
  return convexAndHolds(all, ends, x0, y0, x1, y1);
}

}  // namespace

Painter::Scope Painter::clip(const Path& path) {
  BRIM_SKIP_IF(path.empty());
  Scope s = saved();
  cairo_new_path(cr_);
  path.apply(cr_);
  // Where all that may still be drawn lies inside the outline (a frame
  // redrawn over a small damage, away from the outline's edges), the clip
  // changes no pixel, yet Cairo would cut every later fill to the curve.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  if (x1 > x0 && y1 > y0 && (controlPolygonHolds(path, x0, y0, x1, y1) || convexPathHolds(cr_, x0, y0, x1, y1)))
    cairo_new_path(cr_);
  else
    cairo_clip(cr_);
  return s;
}

Painter::Scope Painter::opacity(double alpha) {
  BRIM_SKIP_IF(!(alpha > 0.001));
  if (alpha >= 0.999) return Scope(this, Scope::None{});
  cairo_push_group(cr_);
  return Scope(this, Scope::Opacity{alpha});
}

Painter::Scope Painter::layer() {
  BRIM_SKIP_IF(false);
  cairo_push_group(cr_);
  return Scope(this, Scope::Layer{});
}

Painter::Scope Painter::blur(double radius) {
  BRIM_SKIP_IF(!finite(radius));
  if (radius <= 0) return Scope(this, Scope::None{});
  cairo_push_group(cr_);
  return Scope(this, Scope::Blur{radius});
}

Painter::Scope Painter::brightness(double amount) {
  BRIM_SKIP_IF(!finite(amount));
  if (amount == 0) return Scope(this, Scope::None{});
  cairo_push_group(cr_);
  return Scope(this, Scope::Brightness{std::clamp(amount, -1.0, 1.0)});
}

Painter::Scope Painter::saturation(double amount) {
  BRIM_SKIP_IF(!finite(amount));
  if (amount >= 1) return Scope(this, Scope::None{});
  cairo_push_group(cr_);
  return Scope(this, Scope::Saturation{std::max(0.0, amount)});
}

Painter::Scope Painter::shadow(Color color, double radius, Point offset) {
  BRIM_SKIP_IF(!finite(radius) || !finite(offset.x) || !finite(offset.y));
  if (color.alpha <= 0) return Scope(this, Scope::None{});
  cairo_push_group(cr_);
  return Scope(this, Scope::Shadow{color, std::max(0.0, radius), offset});
}

Painter::Scope Painter::rotation3D(double radians, Axis3D axis, Rect bounds, UnitPoint anchor, double perspective) {
  BRIM_SKIP_IF(!finite(radians) || !finite(perspective));
  double len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  if (len <= 0 || std::fabs(radians) < 1e-9) return Scope(this, Scope::None{});
  cairo_push_group(cr_);
  return Scope(this, Scope::Rotation3D{radians,
                                       {axis.x / len, axis.y / len, axis.z / len},
                                       {bounds.x + anchor.x * bounds.width, bounds.y + anchor.y * bounds.height},
                                       perspective,
                                       std::max(bounds.width, bounds.height)});
}

#undef BRIM_SKIP_IF

void Painter::end(Scope& s) {
  std::visit([this](const auto& kind) { end(kind); }, s.kind_);
  s.kind_ = Scope::None{};
}

void Painter::end(const Scope::Saved&) { cairo_restore(cr_); }

void Painter::end(const Scope::Skipped&) { --skip_; }

void Painter::end(const Scope::Opacity& s) {
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, s.alpha);
}

void Painter::end(const Scope::Layer&) {
  cairo_pop_group_to_source(cr_);
  cairo_paint(cr_);
}

void Painter::end(const Scope::Blur& s) {
  cairo_pattern_t* content = cairo_pop_group(cr_);
  cairo_surface_t* copy = copyGroupSurface(content);
  if (copy) {
    cache_.blur(copy, deviceLength(cr_, s.radius));
    cairo_pattern_t* blurred = patternLike(copy, content);
    cairo_set_source(cr_, blurred);
    cairo_paint(cr_);
    cairo_pattern_destroy(blurred);
    cairo_surface_destroy(copy);
  } else {
    cairo_set_source(cr_, content);
    cairo_paint(cr_);
  }
  cairo_pattern_destroy(content);
}

void Painter::end(const Scope::Brightness& s) {
  cairo_pattern_t* content = cairo_pop_group(cr_);
  if (cairo_surface_t* copy = copyGroupSurface(content)) {
    // Premultiplied pixels: a component moves by amount × alpha and stays
    // within 0…alpha.
    auto* data = cairo_image_surface_get_data(copy);
    const int w = cairo_image_surface_get_width(copy), h = cairo_image_surface_get_height(copy);
    const int stride = cairo_image_surface_get_stride(copy);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t px = row[x];
        const int a = int(px >> 24);
        if (a == 0) continue;
        const int d = int(std::lround(s.amount * a));
        auto shift = [&](int c) { return std::uint32_t(std::clamp(c + d, 0, a)); };
        row[x] = (std::uint32_t(a) << 24) | (shift(int((px >> 16) & 0xff)) << 16) | (shift(int((px >> 8) & 0xff)) << 8) |
                 shift(int(px & 0xff));
      }
    }
    cairo_surface_mark_dirty(copy);
    cairo_pattern_t* brighter = patternLike(copy, content);
    cairo_set_source(cr_, brighter);
    cairo_paint(cr_);
    cairo_pattern_destroy(brighter);
    cairo_surface_destroy(copy);
  } else {
    cairo_set_source(cr_, content);
    cairo_paint(cr_);
  }
  cairo_pattern_destroy(content);
}

void Painter::end(const Scope::Saturation& s) {
  cairo_pattern_t* content = cairo_pop_group(cr_);
  if (cairo_surface_t* copy = copyGroupSurface(content)) {
    // Rec. 709 luminance; premultiplied components stay within 0…alpha
    // since a mix of them does.
    auto* data = cairo_image_surface_get_data(copy);
    const int w = cairo_image_surface_get_width(copy), h = cairo_image_surface_get_height(copy);
    const int stride = cairo_image_surface_get_stride(copy);
    const double keep = s.amount;
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t px = row[x];
        if ((px >> 24) == 0) continue;
        const double r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
        const double grey = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        auto mixed = [&](double c) { return std::uint32_t(std::clamp(std::lround(grey + (c - grey) * keep), 0L, long(px >> 24))); };
        row[x] = (px & 0xff000000u) | (mixed(r) << 16) | (mixed(g) << 8) | mixed(b);
      }
    }
    cairo_surface_mark_dirty(copy);
    cairo_pattern_t* grey = patternLike(copy, content);
    cairo_set_source(cr_, grey);
    cairo_paint(cr_);
    cairo_pattern_destroy(grey);
    cairo_surface_destroy(copy);
  } else {
    cairo_set_source(cr_, content);
    cairo_paint(cr_);
  }
  cairo_pattern_destroy(content);
}

void Painter::end(const Scope::Shadow& s) {
  cairo_pattern_t* content = cairo_pop_group(cr_);
  if (cairo_surface_t* copy = copyGroupSurface(content)) {
    cache_.blur(copy, deviceLength(cr_, s.radius));
    cairo_pattern_t* blurred = patternLike(copy, content);
    cairo_save(cr_);
    cairo_translate(cr_, s.offset.x, s.offset.y);
    cairo_set_source_rgba(cr_, s.color.red, s.color.green, s.color.blue, s.color.alpha);
    cairo_mask(cr_, blurred);
    cairo_restore(cr_);
    cairo_pattern_destroy(blurred);
    cairo_surface_destroy(copy);
  }
  cairo_set_source(cr_, content);
  cairo_paint(cr_);
  cairo_pattern_destroy(content);
}

void Painter::end(const Scope::Rotation3D& s) {
  cairo_pattern_t* content = cairo_pop_group(cr_);
  cairo_surface_t* src = nullptr;
  cairo_pattern_get_surface(content, &src);
  cairo_surface_t* copy = copyGroupSurface(content);  // for size, offset and scale
  if (copy) {
    // The forward map in user space: rotate about the anchor, then divide
    // by depth as seen from a camera at distance D.
    double c = std::cos(s.radians), sn = std::sin(s.radians), t = 1 - c;
    double x = s.axis.x, y = s.axis.y, z = s.axis.z;
    double r00 = t * x * x + c, r01 = t * x * y - sn * z;
    double r10 = t * x * y + sn * z, r11 = t * y * y + c;
    double r20 = t * x * z - sn * y, r21 = t * y * z + sn * x;
    double dist = s.perspective > 0 ? s.extent / s.perspective : 0;
    double px = dist > 0 ? -r20 / dist : 0, py = dist > 0 ? -r21 / dist : 0;
    Mat3 rel{r00, r01, 0, r10, r11, 0, px, py, 1};
    Mat3 user = mul(translation(s.anchor.x, s.anchor.y), mul(rel, translation(-s.anchor.x, -s.anchor.y)));
    cairo_matrix_t ctm;
    cairo_get_matrix(cr_, &ctm);
    double ox, oy, dsx, dsy;
    cairo_surface_get_device_offset(copy, &ox, &oy);
    cairo_surface_get_device_scale(copy, &dsx, &dsy);
    Mat3 toPixels = mul(translation(ox, oy), Mat3{dsx, 0, 0, 0, dsy, 0, 0, 0, 1});
    Mat3 device = fromCairo(ctm), deviceInv, forward, inverse;
    if (invert(device, deviceInv) && invert(toPixels, forward)) {
      forward = mul(toPixels, mul(device, mul(user, mul(deviceInv, forward))));
      if (invert(forward, inverse)) {
        int w = cairo_image_surface_get_width(copy), h = cairo_image_surface_get_height(copy);
        int stride = cairo_image_surface_get_stride(copy);
        cairo_surface_flush(src);
        pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h,
                                                        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(src)), stride);
        std::memset(cairo_image_surface_get_data(copy), 0, std::size_t(stride) * h);
        pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h,
                                                      reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(copy)), stride);
        pixman_f_transform ft;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) ft.m[i][j] = inverse[i * 3 + j];
        pixman_transform pt;
        if (pixman_transform_from_pixman_f_transform(&pt, &ft)) {
          pixman_image_set_transform(from, &pt);
          pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
          pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, w, h);
          cairo_surface_mark_dirty(copy);
          cairo_pattern_t* turned = patternLike(copy, content);
          cairo_set_source(cr_, turned);
          cairo_paint(cr_);
          cairo_pattern_destroy(turned);
        }
        pixman_image_unref(from);
        pixman_image_unref(to);
      }
    }
    cairo_surface_destroy(copy);
  } else {
    cairo_set_source(cr_, content);
    cairo_paint(cr_);
  }
  cairo_pattern_destroy(content);
}

void Painter::setSource(const Paint& paint) {
  if (const auto* c = std::get_if<Color>(&paint)) {
    cairo_set_source_rgba(cr_, c->red, c->green, c->blue, c->alpha);
  } else if (const auto* l = std::get_if<LinearGradient>(&paint)) {
    cairo_pattern_t* p = cairo_pattern_create_linear(l->start.x, l->start.y, l->end.x, l->end.y);
    addStops(p, l->stops);
    cairo_set_source(cr_, p);
    cairo_pattern_destroy(p);
  } else if (const auto* r = std::get_if<RadialGradient>(&paint)) {
    cairo_pattern_t* p = cairo_pattern_create_radial(r->centre.x, r->centre.y, r->startRadius, r->centre.x, r->centre.y, r->endRadius);
    addStops(p, r->stops);
    cairo_set_source(cr_, p);
    cairo_pattern_destroy(p);
  }
}

void Painter::fill(const Path& path, const Paint& paint) {
  if (skipping() || path.empty()) return;
  cairo_new_path(cr_);
  path.apply(cr_);
  setSource(paint);
  // Where all that may still be drawn lies inside the outline (a small
  // damage redrawn inside the island), filling it covers every pixel left
  // whole: painting does the same without tracing the outline's edges.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  if (x1 > x0 && y1 > y0 && (controlPolygonHolds(path, x0, y0, x1, y1) || convexPathHolds(cr_, x0, y0, x1, y1))) {
    cairo_new_path(cr_);
    cairo_paint(cr_);
    return;
  }
  cairo_fill(cr_);
}

void Painter::stroke(const Path& path, const Paint& paint, double width, LineCap cap) {
  StrokeStyle style;
  style.width = width;
  style.cap = cap;
  stroke(path, paint, style);
}

void Painter::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
  if (skipping() || path.empty() || !(style.width > 0) || !finite(style.width)) return;
  cairo_save(cr_);
  cairo_new_path(cr_);
  path.apply(cr_);
  double width = style.width;
  if (style.placement == StrokePlacement::inside) {
    // Half of a doubled stroke, the half inside the outline.
    cairo_clip_preserve(cr_);
    width *= 2;
  }
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, toCairo(style.cap));
  cairo_set_line_join(cr_, style.cap == LineCap::round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  if (!style.dash.empty()) cairo_set_dash(cr_, style.dash.data(), int(style.dash.size()), 0);
  setSource(paint);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Painter::erase(const Path& path) {
  if (skipping() || path.empty()) return;
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_OUT);
  cairo_new_path(cr_);
  path.apply(cr_);
  cairo_set_source_rgba(cr_, 0, 0, 0, 1);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Painter::paint(const Paint& paint) {
  if (skipping()) return;
  setSource(paint);
  cairo_paint(cr_);
}

Size Painter::measureText(std::string_view str, const TextStyle& style, double maxWidth) {
  if (str.empty()) return {};
  PangoRectangle logical;
  pango_layout_get_extents(cache_.layout(str, style, maxWidth), nullptr, &logical);
  return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

void Painter::text(std::string_view str, const TextStyle& style, Point at, UnitPoint anchor, double maxWidth) {
  if (skipping() || str.empty()) return;
  PangoLayout* layout = cache_.layout(str, style, maxWidth);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double w = double(logical.width) / PANGO_SCALE, h = double(logical.height) / PANGO_SCALE;
  cairo_new_path(cr_);
  cairo_move_to(cr_, at.x - anchor.x * w - double(logical.x) / PANGO_SCALE, at.y - anchor.y * h - double(logical.y) / PANGO_SCALE);
  setSource(style.color);
  if (cache_.textDrawn) cache_.textDrawn(str);
  pango_cairo_show_layout(cr_, layout);
  cairo_new_path(cr_);
}

void Painter::textIn(std::string_view str, const TextStyle& style, Rect box, UnitPoint alignment) {
  if (skipping() || str.empty()) return;
  Size size = measureText(str, style, box.width);
  text(str, style, {box.x + (box.width - size.width) * alignment.x, box.y + (box.height - size.height) * alignment.y},
       UnitPoint::topLeading(), box.width);
}

void Painter::image(const Image& image, Rect dst, ContentMode mode, double cornerRadius, CornerStyle corners) {
  if (skipping() || !image.valid() || dst.isEmpty()) return;
  double pw = image.pixelWidth(), ph = image.pixelHeight();
  if (pw <= 0 || ph <= 0) return;
  double sx = dst.width / pw, sy = dst.height / ph;
  if (mode == ContentMode::fill) sx = sy = std::max(sx, sy);
  if (mode == ContentMode::fit) sx = sy = std::min(sx, sy);
  // Clipped to the box and to the image's own extent (a fitted image does
  // not bleed its edge pixels into the letterbox).
  Rect drawn{dst.midX() - pw * sx / 2, dst.midY() - ph * sy / 2, pw * sx, ph * sy};
  Rect visible{std::max(dst.x, drawn.x), std::max(dst.y, drawn.y), 0, 0};
  visible.width = std::min(dst.maxX(), drawn.maxX()) - visible.x;
  visible.height = std::min(dst.maxY(), drawn.maxY()) - visible.y;
  cairo_save(cr_);
  cairo_new_path(cr_);
  (cornerRadius > 0 ? Path::roundedRect(dst, cornerRadius, corners) : Path::rect(dst)).apply(cr_);
  cairo_clip(cr_);
  cairo_rectangle(cr_, visible.x, visible.y, visible.width, visible.height);
  cairo_clip(cr_);
  cairo_translate(cr_, dst.midX(), dst.midY());
  cairo_surface_t* source = image.surface();
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
  double dw = pw * std::fabs(sx) * deviceLength(cr_, 1), dh = ph * std::fabs(sy) * deviceLength(cr_, 1);
  if (dw < pw * 0.75 && dh < ph * 0.75 && dw >= 1 && dh >= 1 &&
      cairo_surface_get_type(source) == CAIRO_SURFACE_TYPE_IMAGE) {
    int cw = int(std::ceil(dw)), ch = int(std::ceil(dh));
    source = scaledCopy(source, cw, ch);
    sx *= pw / cw, sy *= ph / ch;
    pw = cw, ph = ch;
    filter = CAIRO_FILTER_BILINEAR;
  }
  cairo_scale(cr_, sx, sy);
  cairo_set_source_surface(cr_, source, -pw / 2, -ph / 2);
  cairo_pattern_set_filter(cairo_get_source(cr_), filter);
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Painter::blurredImage(const Image& image, Rect dst, double radius, ContentMode mode, double cornerRadius) {
  if (skipping() || !image.valid() || dst.isEmpty() || !finite(radius) || !finite(cornerRadius)) return;
  const double scale = deviceLength(cr_, 1);
  if (!(scale > 0) || !std::isfinite(scale)) return;
  // Past the layer's limit nothing is drawn; checked before converting.
  if (dst.width * scale > 4096 || dst.height * scale > 4096 || radius * scale > 1024) return;
  const int w = int(std::ceil(dst.width * scale)), h = int(std::ceil(dst.height * scale));
  const double sigma = std::max(0.0, radius) * scale;
  const int pad = int(std::ceil(3 * sigma));
  cairo_surface_t* layer = cache_.blurredLayer(image, w, h, mode, cornerRadius * scale, sigma, pad);
  if (!layer) return;
  cairo_save(cr_);
  cairo_translate(cr_, dst.x, dst.y);
  cairo_scale(cr_, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr_, layer, -pad, -pad);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Painter::cached(std::string_view key, Rect box, const std::function<void(Painter&)>& draw, double opacity) {
  if (skipping() || box.isEmpty() || !(opacity > 0.001)) return;
  double scale = deviceLength(cr_, 1);
  int w = int(std::ceil(box.width * scale)), h = int(std::ceil(box.height * scale));
  // The size in device pixels is part of the picture's key.
  cairo_surface_t* picture = cache_.picture(key, w, h, [&](cairo_t* cr) {
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -box.x, -box.y);
    Painter inner(cr, cache_);
    draw(inner);
  });
  if (!picture) return;
  cairo_save(cr_);
  cairo_translate(cr_, box.x, box.y);
  cairo_scale(cr_, 1 / scale, 1 / scale);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Device pixels one for one, only moved: what can be laid on whole pixels.
  const bool moved = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && std::isfinite(m.x0) && std::isfinite(m.y0);
  if (opacity >= 0.999 && moved) {
    const double ix = std::floor(m.x0), iy = std::floor(m.y0);
    if (ix != m.x0 || iy != m.y0)
      if (cairo_surface_t* copy = resampledCopy(picture, m.x0 - ix, m.y0 - iy, cache_)) {
        const cairo_matrix_t whole{1, 0, 0, 1, ix, iy};
        cairo_set_matrix(cr_, &whole);
        cairo_set_source_surface(cr_, copy, 0, 0);
        cairo_paint(cr_);
        cairo_restore(cr_);
        return;
      }
  }
  if (opacity < 0.999 && moved) {
    // Faded, it is laid on the nearest whole pixel: a fade through a
    // resampling costs several times a plain one, and what fades (steam,
    // rising letters) moves a pixel or more a frame anyway.
    const cairo_matrix_t whole{1, 0, 0, 1, std::round(m.x0), std::round(m.y0)};
    cairo_set_matrix(cr_, &whole);
  }
  cairo_set_source_surface(cr_, picture, 0, 0);
  if (opacity < 0.999)
    cairo_paint_with_alpha(cr_, opacity);
  else
    cairo_paint(cr_);
  cairo_restore(cr_);
}

void Painter::symbol(std::string_view name, Rect box, const Paint& paint) {
  if (skipping() || box.isEmpty()) return;
  // Symbols keep their square proportions, centred in the box.
  double side = std::min(box.width, box.height);
  Rect sq{box.midX() - side / 2, box.midY() - side / 2, side, side};
  int px = int(std::lround(std::max(1.0, deviceLength(cr_, side))));
  cairo_surface_t* mask = cache_.symbolMask(name, px, px);
  if (!mask) return;
  setSource(paint);
  cairo_save(cr_);
  cairo_translate(cr_, sq.x, sq.y);
  cairo_scale(cr_, side / px, side / px);
  cairo_mask_surface(cr_, mask, 0, 0);
  cairo_restore(cr_);
}

}  // namespace brim::ui

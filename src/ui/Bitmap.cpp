/*
 * Draws into a cairo ARGB32 image surface and reads it back pixel by pixel or as PNG. renderInto
 * clears the whole surface and draws with a context of its own, while renderRegion reuses the
 * bitmap's kept context to clear and redraw what lies under some rectangles. Both scale the
 * context before handing it to a Painter, so drawing is in points, whereas clips, clears and
 * PixelRects are in device pixels. The PixelRect helpers round, measure and join such rectangles.
 */
#include "ui/Bitmap.h"

#include "ui/Painter.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace brim::ui {

int Rgba8::chroma() const { return std::max({r, g, b}) - std::min({r, g, b}); }

// A zero, negative, NaN or infinite scale becomes 1.
Bitmap::Bitmap(Size points, double scale) : scale_(scale > 0 && std::isfinite(scale) ? scale : 1) {
  // The small subtraction absorbs floating-point noise: 100 points at scale 1.1 multiply to
  // 110.00000000000001, which would otherwise round up to 111 pixels. An empty size still gets one
  // pixel each way.
  auto px = [&](double v) { return std::clamp(int(std::ceil(std::max(0.0, v) * scale_ - 1e-6)), 1, 16384); };
  width_ = px(points.width);
  height_ = px(points.height);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
}

Bitmap::~Bitmap() {
  dropContext();
  if (surface_) cairo_surface_destroy(surface_);
}

Bitmap::Bitmap(Bitmap&& o) noexcept
    : surface_(o.surface_), context_(o.context_), width_(o.width_), height_(o.height_), scale_(o.scale_) {
  // The source's destructor still runs, so it must hold nothing to release.
  o.surface_ = nullptr;
  o.context_ = nullptr;
}

Bitmap& Bitmap::operator=(Bitmap&& o) noexcept {
  // Without this check a self-assignment would destroy the surface it is about to keep.
  if (this != &o) {
    dropContext();
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = o.surface_, context_ = o.context_, width_ = o.width_, height_ = o.height_, scale_ = o.scale_;
    o.surface_ = nullptr;
    o.context_ = nullptr;
  }
  return *this;
}

cairo_t* Bitmap::context() {
  // A context in error draws nothing ever again: a new one takes its place.
  if (context_ && cairo_status(context_) != CAIRO_STATUS_SUCCESS) dropContext();
  if (!context_) context_ = cairo_create(surface_);
  return context_;
}

void Bitmap::dropContext() {
  if (context_) cairo_destroy(context_);
  context_ = nullptr;
}

Rgba8 Bitmap::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  cairo_surface_flush(surface_);
  // Rows are stride bytes apart, which may be more than 4 × width.
  const unsigned char* row = cairo_image_surface_get_data(surface_) + std::size_t(y) * cairo_image_surface_get_stride(surface_);
  std::uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  // ARGB32 pixels are 32-bit words in the machine's byte order, so shifting the word finds the
  // channels on either endianness.
  std::uint8_t a = v >> 24;
  // Nothing can be recovered from a fully transparent pixel, and the division below needs a
  // nonzero alpha.
  if (a == 0) return {};
  // Undoes the premultiplication, rounding to nearest: a stored 64 at alpha 128 gives (64 × 255 +
  // 64) / 128 = 128.
  auto un = [a](std::uint32_t c) { return std::uint8_t(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
  return {un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a};
}

// Floor, not truncation, so that a point just left of or above the bitmap maps to pixel -1 and
// reads as clear instead of landing on pixel 0.
Rgba8 Bitmap::at(Point p) const { return pixel(int(std::floor(p.x * scale_)), int(std::floor(p.y * scale_))); }

bool Bitmap::writePng(const std::string& path) const {
  return surface_ && cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void Bitmap::clear() {
  // A fresh context has no clip, so the whole surface is cleared whatever state the kept context
  // is in.
  cairo_t* cr = cairo_create(surface_);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
}

void renderInto(Bitmap& bitmap, const std::function<void(Painter&)>& draw) {
  bitmap.clear();
  cairo_t* cr = cairo_create(bitmap.surface());
  cairo_scale(cr, bitmap.scale(), bitmap.scale());
  {
    // The scope ends the painter before its context is destroyed.
    Painter painter(cr);
    draw(painter);
  }
  cairo_destroy(cr);
  cairo_surface_flush(bitmap.surface());
}

PixelRect pixelsCovering(Rect r, double scale, int widthLimit, int heightLimit) {
  // Clamped while still a double, so that a huge coordinate does not overflow the conversion to
  // int.
  auto clampTo = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
  // At scale 2, x = 10.2 with width 5.5 spans 20.4 to 31.4, so the result runs from 19 to 33, 14
  // pixels wide. A rectangle wholly off the bitmap has both edges clamped to the same limit and
  // comes out empty.
  int x0 = clampTo(std::floor(r.x * scale) - 1, widthLimit), y0 = clampTo(std::floor(r.y * scale) - 1, heightLimit);
  int x1 = clampTo(std::ceil(r.maxX() * scale) + 1, widthLimit), y1 = clampTo(std::ceil(r.maxY() * scale) + 1, heightLimit);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

namespace {

// The pixels that rectangles cover, each counted once: damage rectangles
// may overlap. Counted on the grid of their edges; past a few rectangles
// (a host keeps few) their sum, overlaps counted again.
double coveredArea(const PixelRect* rects, std::size_t n) {
  constexpr std::size_t kMost = 32;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double(rects[i].width) * rects[i].height;
  if (n < 2 || n > kMost) return sum;
  std::array<int, 2 * kMost> xs, ys;
  for (std::size_t i = 0; i < n; ++i) {
    xs[2 * i] = rects[i].x, xs[2 * i + 1] = rects[i].x + rects[i].width;
    ys[2 * i] = rects[i].y, ys[2 * i + 1] = rects[i].y + rects[i].height;
  }
  std::sort(xs.begin(), xs.begin() + 2 * n);
  std::sort(ys.begin(), ys.begin() + 2 * n);
  double area = 0;
  // Each pair of neighbouring distinct edges bounds a cell. Two 10 × 10 rectangles at x = 0 and x
  // = 5 in the same rows give columns 0–5, 5–10 and 10–15 of 50 pixels each: 150, where the plain
  // sum says 200.
  for (std::size_t i = 0; i + 1 < 2 * n; ++i) {
    if (xs[i] == xs[i + 1]) continue;
    for (std::size_t j = 0; j + 1 < 2 * n; ++j) {
      if (ys[j] == ys[j + 1]) continue;
      for (std::size_t k = 0; k < n; ++k) {
        const PixelRect& r = rects[k];
        // All edges lie on the grid, so a rectangle holds a cell entirely or not at all. Leaving
        // at the first one that holds it counts the cell once.
        if (r.x <= xs[i] && xs[i + 1] <= r.x + r.width && r.y <= ys[j] && ys[j + 1] <= r.y + r.height) {
          area += double(xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
          break;
        }
      }
    }
  }
  return area;
}

}  // namespace

double renderRegion(Bitmap& bitmap, const std::vector<Rect>& rects, const std::function<void(Painter&)>& draw) {
  cairo_t* cr = bitmap.context();
  // The path is no part of the saved state: one left by the last draw
  // would join the clip.
  cairo_new_path(cr);
  cairo_save(cr);
  // Few rectangles: kept on the stack, no allocation per frame.
  constexpr std::size_t kKept = 32;
  std::array<PixelRect, kKept> kept;
  std::size_t n = 0;
  double sum = 0;
  for (const Rect& r : rects) {
    PixelRect px = pixelsCovering(r, bitmap.scale(), bitmap.width(), bitmap.height());
    if (px.width <= 0 || px.height <= 0) continue;
    // Added before the scale is set, so these are device pixels and the clip's edges fall on pixel
    // boundaries.
    cairo_rectangle(cr, px.x, px.y, px.width, px.height);
    sum += double(px.width) * px.height;
    if (n < kKept) kept[n] = px;
    // Counts on past kKept: a larger n tells the code below that kept is incomplete and must not
    // be used for the clearing.
    ++n;
  }
  const double area = n <= kKept ? coveredArea(kept.data(), n) : sum;
  // Without a rectangle the clip is empty: the tree is walked (its native
  // children follow it) but nothing is painted.
  cairo_clip(cr);
  cairo_surface_t* surface = bitmap.surface();
  // cairo requires a flush before the pixels are touched directly, and the dirty marks below
  // afterwards.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (area > 0 && n <= kKept && data) {
    // Cleared straight in memory: a clearing paint through a clip of
    // several boxes cost cairo more than the pixels it clears.
    for (std::size_t i = 0; i < n; ++i) {
      const PixelRect& r = kept[i];
      for (int y = r.y; y < r.y + r.height; ++y) std::memset(data + std::size_t(y) * stride + std::size_t(r.x) * 4, 0, std::size_t(r.width) * 4);
      cairo_surface_mark_dirty_rectangle(surface, r.x, r.y, r.width, r.height);
    }
  } else if (area > 0) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    // The clearing operator would otherwise stay in force and make the draw erase.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  cairo_scale(cr, bitmap.scale(), bitmap.scale());
  {
    Painter painter(cr);
    draw(painter);
  }
  // Takes back the clip, the scale and the operator, which would otherwise carry over to the next
  // draw on this kept context.
  cairo_restore(cr);
  cairo_surface_flush(bitmap.surface());
  return area;
}

// An empty rectangle still counts by its position: one at (0, 0) stretches the result to the
// origin.
PixelRect unitedPixels(PixelRect a, PixelRect b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

std::size_t coalescePixels(PixelRect* rects, std::size_t n, double slack) {
  auto area = [](const PixelRect& r) { return double(r.width) * r.height; };
  // Starts over after each join, since the grown rectangle may now be near enough to one already
  // compared. Each join lowers n, so the loop ends.
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < n && !joined; ++i)
      for (std::size_t j = i + 1; j < n && !joined; ++j) {
        const PixelRect u = unitedPixels(rects[i], rects[j]);
        // Two 10 × 10 rectangles at x = 0 and x = 12 have a union of 22 × 10 = 220 against 200, so
        // they join from a slack of 20 up.
        if (area(u) > area(rects[i]) + area(rects[j]) + slack) continue;
        rects[i] = u;
        // The last rectangle fills the gap, so the order is not kept.
        rects[j] = rects[--n];
        joined = true;
      }
  }
  return n;
}

Bitmap renderOffscreen(Size points, double scale, const std::function<void(Painter&)>& draw) {
  Bitmap bitmap(points, scale);
  renderInto(bitmap, draw);
  return bitmap;
}

}  // namespace brim::ui

#pragma once
// The offscreen host's output: an ARGB image surface drawn at a scale, read
// back pixel by pixel or written as PNG.
#include "base/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace brim::ui {

class Painter;

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;  // straight alpha
  bool operator==(const Rgba8&) const = default;
  // Spread between the strongest and weakest channel: zero for greys.
  int chroma() const;
};

class Bitmap {
 public:
  // A clear bitmap of w × h device pixels for size × scale.
  Bitmap(Size points, double scale);
  ~Bitmap();
  Bitmap(Bitmap&& o) noexcept;
  Bitmap& operator=(Bitmap&& o) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  double scale() const { return scale_; }
  // Device pixel (x, y); clear outside the bitmap.
  Rgba8 pixel(int x, int y) const;
  // The pixel under a point (in points).
  Rgba8 at(Point p) const;
  bool writePng(const std::string& path) const;
  void clear();
  cairo_surface_t* surface() const { return surface_; }
  // A drawing context on the surface, kept for the bitmap's life, so that
  // redrawing parts of it frame after frame reuses the states cairo saved
  // before instead of allocating them again. Whoever draws with it leaves
  // it as found (cairo_save … cairo_restore).
  cairo_t* context();

 private:
  void dropContext();
  cairo_surface_t* surface_ = nullptr;
  cairo_t* context_ = nullptr;
  int width_ = 0, height_ = 0;
  double scale_ = 1;
};

// Draws into a new bitmap whose painter speaks in points.
Bitmap renderOffscreen(Size points, double scale, const std::function<void(Painter&)>& draw);
// Draws into an existing bitmap (cleared first), reusing its memory.
void renderInto(Bitmap& bitmap, const std::function<void(Painter&)>& draw);
// Redraws only the parts of a bitmap under `rects` (points): they are
// cleared and drawn again, clipped to whole device pixels around them; the
// rest keeps its pixels. Without rects nothing is painted, but `draw` still
// runs. Returns the area redrawn, in device pixels. Draws with the bitmap's
// kept context: nothing a draw leaves behind reaches the next one.
double renderRegion(Bitmap& bitmap, const std::vector<Rect>& rects, const std::function<void(Painter&)>& draw);
// The device-pixel rectangle (x, y, width, height) that covers a rectangle
// in points at a scale, one pixel of antialiasing around it.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PixelRect pixelsCovering(Rect points, double scale, int widthLimit, int heightLimit);
// The smallest rectangle holding both.
PixelRect unitedPixels(PixelRect a, PixelRect b);
// Joins, in place, any two of the first n rectangles whose union covers at
// most `slack` pixels more than the two of them; returns how many are left.
// What they covered stays covered.
std::size_t coalescePixels(PixelRect* rects, std::size_t n, double slack);

}  // namespace brim::ui

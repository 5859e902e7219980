/*
 * Converts a decoded cover into a Cairo image and builds the rounded tile that shows it. The
 * instance remembers the last cover and its result, while the view builder is static and takes
 * whatever image it is given.
 */
#include "island/views/CoverArt.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cairo.h>
#include <cstdint>

namespace brim {

using namespace ui;

namespace {

// A cover image as a premultiplied Cairo image.
std::optional<Image> toImage(const ArtworkImage& art) {
  GdkPixbuf* pb = art.pixbuf();
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb), rowstride = gdk_pixbuf_get_rowstride(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  // The loop below reads one byte per channel, three of them or four with alpha; other layouts
  // give no image.
  if (w <= 0 || h <= 0 || gdk_pixbuf_get_bits_per_sample(pb) != 8 || channels < (alpha ? 4 : 3)) return std::nullopt;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  // Flush before and mark dirty after frame the direct writes to the pixels, as Cairo requires.
  cairo_surface_flush(s);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    // Rows may be padded, so each starts at a multiple of the stride, not of the width.
    const guchar* in = src + std::size_t(y) * rowstride;
    auto* out = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x, in += channels) {
      const unsigned a = alpha ? in[3] : 255;
      // Adding 127 rounds to the nearest: colour 200 at alpha 128 gives 25727 / 255, so 100.
      auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
      out[x] = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
    }
  }
  cairo_surface_mark_dirty(s);
  Image image = Image::fromSurface(s);
  cairo_surface_destroy(s);
  return image;
}

}  // namespace

const std::optional<Image>& CoverArt::image(const std::shared_ptr<const ArtworkImage>& art) {
  // Compares pointers, not pixels. Holding the cover in source_ keeps its address from being
  // reused by a later one. A failed conversion is remembered too and not tried again.
  if (art != source_) {
    source_ = art;
    image_ = art ? toImage(*art) : std::nullopt;
  }
  return image_;
}

View CoverArt::view(const std::optional<Image>& image, double size, double radius) {
  if (image)
    return ImageView(*image, true, ContentMode::stretch, radius)
        .frame(size, size)
        .clipShape(Shape::roundedRect(radius, CornerStyle::continuous))
        .tag("artwork");
  return RoundedRectangle(radius, Color::white(0.08)).frame(size, size).tag("artwork.placeholder");
}

}  // namespace brim

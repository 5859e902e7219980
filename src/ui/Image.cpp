/*
 * Wraps cairo image surfaces in a shared pointer that holds one cairo reference, so copies of an
 * Image share the same pixels. loadPng and fromArgb create a surface, pass it through fromSurface
 * and then drop their own reference.
 */
#include "ui/Image.h"

#include <cstring>

#include <cairo.h>

namespace brim::ui {

Image Image::fromSurface(cairo_surface_t* surface) {
  Image img;
  // A null or failed surface gives an invalid Image, whose pixel sizes are 0.
  if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    img.surface_ = std::shared_ptr<cairo_surface_t>(cairo_surface_reference(surface), cairo_surface_destroy);
  return img;
}

std::optional<Image> Image::loadPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  // On failure cairo returns a surface in an error state, not null.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  Image img = fromSurface(s);
  cairo_surface_destroy(s);
  return img;
}

int Image::pixelWidth() const { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }
int Image::pixelHeight() const { return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0; }

std::optional<Image> Image::fromArgb(int width, int height, const std::vector<std::uint32_t>& argb) {
  // Multiplied as std::size_t, since the product could overflow an int.
  if (width <= 0 || height <= 0 || argb.size() != std::size_t(width) * std::size_t(height)) return std::nullopt;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  // Copied row by row because the stride may exceed width × 4.
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y)
    std::memcpy(data + std::size_t(y) * stride, &argb[std::size_t(y) * width], std::size_t(width) * 4);
  // Tells cairo that the pixels were changed without it.
  cairo_surface_mark_dirty(s);
  Image image = fromSurface(s);
  cairo_surface_destroy(s);
  return image;
}

}  // namespace brim::ui

#include "ui/Image.h"

#include <cairo.h>

namespace brim::ui {

Image Image::fromSurface(cairo_surface_t* surface) {
  Image img;
  if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    img.surface_ = std::shared_ptr<cairo_surface_t>(cairo_surface_reference(surface), cairo_surface_destroy);
  return img;
}

std::optional<Image> Image::loadPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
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

}  // namespace brim::ui

#pragma once
// A bitmap image (artwork, icons, renders): a shared Cairo image surface.
#include "base/Geometry.h"

#include <memory>
#include <optional>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace brim::ui {

class Image {
 public:
  Image() = default;
  // Takes a reference of its own on the surface.
  static Image fromSurface(cairo_surface_t* surface);
  static std::optional<Image> loadPng(const std::string& path);

  bool valid() const { return surface_ != nullptr; }
  int pixelWidth() const;
  int pixelHeight() const;
  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  std::shared_ptr<cairo_surface_t> surface_;
};

enum class ContentMode { fill, fit, stretch };

}  // namespace brim::ui

#pragma once
// A bitmap image (artwork, icons, renders): a shared Cairo image surface.
#include "base/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace brim::ui {

class Image {
 public:
  Image() = default;
  // Takes a reference of its own on the surface.
  static Image fromSurface(cairo_surface_t* surface);
  static std::optional<Image> loadPng(const std::string& path);
  // Premultiplied ARGB pixels, row after row; none when the sizes do not
  // match the pixels or the surface cannot be made.
  static std::optional<Image> fromArgb(int width, int height, const std::vector<std::uint32_t>& argb);

  bool valid() const { return surface_ != nullptr; }
  int pixelWidth() const;
  int pixelHeight() const;
  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  std::shared_ptr<cairo_surface_t> surface_;
};

enum class ContentMode { fill, fit, stretch };

}  // namespace brim::ui

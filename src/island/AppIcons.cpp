/*
 * Supplies app icons as toolkit images, keyed by bundle ID. A request is answered from the cache,
 * or the ID is mapped to desktop IDs that are tried in order until one gives a usable image.
 * Failures are not cached, so they are looked up again next time.
 */
#include "island/AppIcons.h"

#include <cairo.h>

#include <cstring>

namespace brim {

namespace {

std::optional<ui::Image> toImage(const IconPixels& px) {
  // The copy below reads width times height pixels, so any other count is refused.
  if (px.width <= 0 || px.height <= 0 || px.argb.size() != std::size_t(px.width) * std::size_t(px.height))
    return std::nullopt;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px.width, px.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Copied row by row because Cairo's stride may exceed width * 4 bytes.
  for (int y = 0; y < px.height; ++y)
    std::memcpy(data + std::size_t(y) * stride, &px.argb[std::size_t(y) * px.width], std::size_t(px.width) * 4);
  cairo_surface_mark_dirty(s);
  ui::Image image = ui::Image::fromSurface(s);
  cairo_surface_destroy(s);
  return image;
}

}  // namespace

void AppIcons::configure(std::shared_ptr<AppIconLookup> lookup, AppIdentifiers identifiers) {
  lookup_ = std::move(lookup);
  identifiers_ = std::move(identifiers);
  // Cached images came from the previous lookup.
  cache_.clear();
}

std::optional<ui::Image> AppIcons::icon(const std::string& bundleID) {
  if (auto it = cache_.find(bundleID); it != cache_.end()) return it->second;
  if (!lookup_) return std::nullopt;
  for (const std::string& desktopId : identifiers_.desktopIds(bundleID)) {
    auto px = lookup_->icon(desktopId, kPixelSize);
    if (!px) continue;
    if (auto image = toImage(*px)) {
      cache_.emplace(bundleID, *image);
      return image;
    }
  }
  return std::nullopt;
}

}  // namespace brim

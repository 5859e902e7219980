/*
 * Finds application icons through a lookup and keeps the converted images in two separate maps,
 * one per kind of key. An image found through one method is therefore not seen by the other.
 */
#include "island/kit/AppIcons.h"

#include <cairo.h>

#include <cstring>

namespace brim {

namespace {

std::optional<ui::Image> toImage(const IconPixels& px) { return ui::Image::fromArgb(px.width, px.height, px.argb); }

}  // namespace

void AppIcons::configure(std::shared_ptr<AppIconLookup> lookup, AppIdentifiers identifiers) {
  lookup_ = std::move(lookup);
  identifiers_ = std::move(identifiers);
  // Both methods consult their map before the lookup, so images from the previous lookup would
  // otherwise keep being returned.
  cache_.clear();
  appCache_.clear();
}

std::optional<ui::Image> AppIcons::icon(const std::string& bundleID) {
  if (auto it = cache_.find(bundleID); it != cache_.end()) return it->second;
  if (!lookup_) return std::nullopt;
  // The first desktop id that has pixels and converts to an image wins; a failure at either step
  // moves on to the next.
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

std::optional<ui::Image> AppIcons::appIcon(const std::string& desktopId) {
  if (auto it = appCache_.find(desktopId); it != appCache_.end()) return it->second;
  if (!lookup_ || desktopId.empty()) return std::nullopt;
  auto px = lookup_->icon(desktopId, kPixelSize);
  auto image = px ? toImage(*px) : std::nullopt;
  if (image) appCache_.emplace(desktopId, *image);
  return image;
}

}  // namespace brim

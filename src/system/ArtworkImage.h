#pragma once
// A decoded cover image (gdk-pixbuf). Immutable once built, so one image may
// be shared between threads and published as is.
#include "base/GlibHandles.h"
#include "system/SystemValues.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GdkPixbuf GdkPixbuf;

namespace brim {

class ArtworkImage {
 public:
  // None when the bytes are not an image.
  static std::shared_ptr<const ArtworkImage> fromBytes(std::string_view bytes);
  // Takes one reference to the pixbuf.
  static std::shared_ptr<const ArtworkImage> adopt(GdkPixbuf* pixbuf);

  ArtworkImage(const ArtworkImage&) = delete;
  ArtworkImage& operator=(const ArtworkImage&) = delete;

  int width() const;
  int height() const;
  // The colour at a pixel, or none for a pixel without colour (fully
  // transparent) or outside the image.
  std::optional<SrgbColor> colorAt(int x, int y) const;
  GdkPixbuf* pixbuf() const { return pixbuf_.get(); }

 private:
  explicit ArtworkImage(GObjectPtr<GdkPixbuf> p) : pixbuf_(std::move(p)) {}
  GObjectPtr<GdkPixbuf> pixbuf_;
};

}  // namespace brim

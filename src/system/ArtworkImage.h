#pragma once
// A decoded cover image (gdk-pixbuf). Immutable once built, so one image may
// be shared between threads and published as is.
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
  // Releases with g_object_unref, out of line: this header reaches many
  // sources that need nothing of GLib.
  struct Unref {
    void operator()(GdkPixbuf* p) const;
  };
  explicit ArtworkImage(std::unique_ptr<GdkPixbuf, Unref> p) : pixbuf_(std::move(p)) {}
  std::unique_ptr<GdkPixbuf, Unref> pixbuf_;
};

}  // namespace brim

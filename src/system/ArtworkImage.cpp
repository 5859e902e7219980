#include "system/ArtworkImage.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace brim {

std::shared_ptr<const ArtworkImage> ArtworkImage::adopt(GdkPixbuf* pixbuf) {
  if (!pixbuf) return nullptr;
  if (gdk_pixbuf_get_width(pixbuf) <= 0 || gdk_pixbuf_get_height(pixbuf) <= 0 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(pixbuf);
    return nullptr;
  }
  return std::shared_ptr<const ArtworkImage>(new ArtworkImage(pixbuf));
}

std::shared_ptr<const ArtworkImage> ArtworkImage::fromBytes(std::string_view bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* p = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (p) g_object_ref(p);
  g_object_unref(loader);
  return adopt(p);
}

ArtworkImage::~ArtworkImage() { g_object_unref(pixbuf_); }

int ArtworkImage::width() const { return gdk_pixbuf_get_width(pixbuf_); }
int ArtworkImage::height() const { return gdk_pixbuf_get_height(pixbuf_); }

std::optional<SrgbColor> ArtworkImage::colorAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return std::nullopt;
  const guchar* row = gdk_pixbuf_read_pixels(pixbuf_) + static_cast<std::size_t>(y) * gdk_pixbuf_get_rowstride(pixbuf_);
  int channels = gdk_pixbuf_get_n_channels(pixbuf_);
  const guchar* px = row + static_cast<std::size_t>(x) * channels;
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf_);
  if (alpha && px[3] == 0) return std::nullopt;
  return SrgbColor{px[0] / 255.0, px[1] / 255.0, px[2] / 255.0, alpha ? px[3] / 255.0 : 1.0};
}

}  // namespace brim

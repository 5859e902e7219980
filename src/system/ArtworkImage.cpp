/*
 * Decodes cover bytes into a checked pixbuf and reads single pixels from it. Bytes go through a
 * loader into adopt, which refuses layouts that colorAt could not index.
 */
#include "system/ArtworkImage.h"

#include "base/GlibHandles.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace brim {

void ArtworkImage::Unref::operator()(GdkPixbuf* p) const {
  if (p) g_object_unref(p);
}

std::shared_ptr<const ArtworkImage> ArtworkImage::adopt(GdkPixbuf* pixbuf) {
  // Owned from the first line, so the early returns below drop the caller's reference too.
  GObjectPtr<GdkPixbuf> owned(pixbuf);
  if (!pixbuf) return nullptr;
  // colorAt reads one byte per channel, red first, so only non-empty 8-bit RGB passes.
  if (gdk_pixbuf_get_width(pixbuf) <= 0 || gdk_pixbuf_get_height(pixbuf) <= 0 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return nullptr;
  return std::shared_ptr<const ArtworkImage>(new ArtworkImage(std::unique_ptr<GdkPixbuf, Unref>(owned.release())));
}

std::shared_ptr<const ArtworkImage> ArtworkImage::fromBytes(std::string_view bytes) {
  if (bytes.empty()) return nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Close stands left of && because the loader must be closed even after a failed write.
  ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
  // The loader owns its pixbuf and goes away on return, so adopt is given a reference of its own.
  return adopt(ok ? retained(gdk_pixbuf_loader_get_pixbuf(loader.get())).release() : nullptr);
}

int ArtworkImage::width() const { return gdk_pixbuf_get_width(pixbuf_.get()); }
int ArtworkImage::height() const { return gdk_pixbuf_get_height(pixbuf_.get()); }

std::optional<SrgbColor> ArtworkImage::colorAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return std::nullopt;
  // Rows are rowstride bytes apart, which may exceed width times channels.
  const guchar* row = gdk_pixbuf_read_pixels(pixbuf_.get()) + static_cast<std::size_t>(y) * gdk_pixbuf_get_rowstride(pixbuf_.get());
  int channels = gdk_pixbuf_get_n_channels(pixbuf_.get());
  const guchar* px = row + static_cast<std::size_t>(x) * channels;
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf_.get());
  if (alpha && px[3] == 0) return std::nullopt;
  return SrgbColor{px[0] / 255.0, px[1] / 255.0, px[2] / 255.0, alpha ? px[3] / 255.0 : 1.0};
}

}  // namespace brim

/*
 * Turns a pixbuf, or an icon found in the theme, into a tightly packed pixel array that owns its
 * memory, using a temporary cairo surface to premultiply the alpha.
 */
#include "platform/IconThemePixels.h"

#include "base/GlibHandles.h"

#include <cstring>

namespace brim {

std::optional<IconPixels> iconPixelsOf(GdkPixbuf* pixbuf) {
  if (!pixbuf) return std::nullopt;
  cairo_surface_t* s = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr);
  std::optional<IconPixels> result;
  cairo_surface_flush(s);
  IconPixels px;
  px.width = cairo_image_surface_get_width(s);
  px.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  // A surface in an error state has null data and zero size, so it yields none.
  if (data && px.width > 0 && px.height > 0) {
    px.argb.resize(std::size_t(px.width) * px.height);
    // Row by row, since the stride is in bytes and may exceed width * 4.
    for (int y = 0; y < px.height; ++y)
      std::memcpy(&px.argb[std::size_t(y) * px.width], data + std::size_t(y) * stride, std::size_t(px.width) * 4);
    // A pixbuf without alpha comes as RGB24, whose top byte is undefined.
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24)
      for (auto& p : px.argb) p |= 0xff000000u;
    result = std::move(px);
  }
  cairo_surface_destroy(s);
  return result;
}

std::optional<IconPixels> themeIconPixels(GIcon* icon, int pixelSize, GtkIconLookupFlags flags) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();  // null without a display
  if (!icon || !theme || pixelSize <= 0) return std::nullopt;
  GObjectPtr<GtkIconInfo> info(gtk_icon_theme_lookup_by_gicon(theme, icon, pixelSize, flags));
  if (!info) return std::nullopt;
  // A failed load gives null, which iconPixelsOf turns into none; without
  // GTK_ICON_LOOKUP_FORCE_SIZE the picture may differ from pixelSize.
  GObjectPtr<GdkPixbuf> pixbuf(gtk_icon_info_load_icon(info.get(), nullptr));
  return iconPixelsOf(pixbuf.get());
}

}  // namespace brim

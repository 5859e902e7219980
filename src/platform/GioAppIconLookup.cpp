#include "platform/AppIconLookup.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <cstring>

namespace brim {

std::optional<IconPixels> GioAppIconLookup::icon(const std::string& desktopId, int pixelSize) {
  if (desktopId.empty() || pixelSize <= 0) return std::nullopt;
  std::string file = desktopId;
  if (file.size() < 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) file += ".desktop";
  GDesktopAppInfo* info = g_desktop_app_info_new(file.c_str());
  if (!info) return std::nullopt;
  GIcon* gicon = g_app_info_get_icon(G_APP_INFO(info));  // owned by info
  std::optional<IconPixels> result;
  GtkIconTheme* theme = gtk_icon_theme_get_default();  // null without a display
  if (gicon && theme) {
    GtkIconInfo* icon = gtk_icon_theme_lookup_by_gicon(theme, gicon, pixelSize, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (icon) {
      GdkPixbuf* pixbuf = gtk_icon_info_load_icon(icon, nullptr);
      if (pixbuf) {
        cairo_surface_t* s = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr);
        cairo_surface_flush(s);
        IconPixels px;
        px.width = cairo_image_surface_get_width(s);
        px.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        if (data && px.width > 0 && px.height > 0) {
          px.argb.resize(std::size_t(px.width) * px.height);
          for (int y = 0; y < px.height; ++y)
            std::memcpy(&px.argb[std::size_t(y) * px.width], data + std::size_t(y) * stride, std::size_t(px.width) * 4);
          // An icon without alpha comes as RGB24, whose top byte is undefined.
          if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24)
            for (auto& p : px.argb) p |= 0xff000000u;
          result = std::move(px);
        }
        cairo_surface_destroy(s);
        g_object_unref(pixbuf);
      }
      g_object_unref(icon);
    }
  }
  g_object_unref(info);
  return result;
}

}  // namespace brim

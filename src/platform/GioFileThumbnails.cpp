#include "platform/FileThumbnails.h"

#include "base/GlibHandles.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstring>

namespace brim {

namespace {

std::optional<IconPixels> pixelsOf(GdkPixbuf* pixbuf) {
  if (!pixbuf) return std::nullopt;
  cairo_surface_t* s = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr);
  std::optional<IconPixels> result;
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
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24)
      for (auto& p : px.argb) p |= 0xff000000u;
    result = std::move(px);
  }
  cairo_surface_destroy(s);
  return result;
}

// The cache's entry for uri, when it is at least as new as the file.
std::optional<std::string> cachedThumbnail(const std::string& path, const std::string& uri, int pixelSize) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return std::nullopt;
  GCharPtr md5(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1));
  // The smallest cache size that is still sharp at pixelSize.
  const char* sizes[] = {pixelSize <= 128 ? "normal" : "large", "large", "x-large"};
  for (const char* size : sizes) {
    GCharPtr thumb(g_build_filename(g_get_user_cache_dir(), "thumbnails", size, (std::string(md5.get()) + ".png").c_str(),
                                    nullptr));
    struct stat st {};
    if (::stat(thumb.get(), &st) == 0 && st.st_mtime >= file.st_mtime) return std::string(thumb.get());
  }
  return std::nullopt;
}

}  // namespace

std::optional<IconPixels> GioFileThumbnails::icon(const std::string& path, int pixelSize) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();  // null without a display
  if (!theme || pixelSize <= 0) return std::nullopt;
  gboolean uncertain = false;
  GCharPtr type(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) type.reset(g_strdup("inode/directory"));
  GObjectPtr<GIcon> gicon(g_content_type_get_icon(type.get()));
  if (!gicon) return std::nullopt;
  GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(theme, gicon.get(), pixelSize,
                                                     GtkIconLookupFlags(GTK_ICON_LOOKUP_FORCE_SIZE | GTK_ICON_LOOKUP_GENERIC_FALLBACK));
  if (!info) return std::nullopt;
  GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
  g_object_unref(info);
  auto px = pixelsOf(pixbuf);
  if (pixbuf) g_object_unref(pixbuf);
  return px;
}

std::optional<IconPixels> GioFileThumbnails::thumbnail(const std::string& path, int pixelSize) {
  if (pixelSize <= 0) return std::nullopt;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  std::string source = path;
  if (uri)
    if (auto cached = cachedThumbnail(path, uri.get(), pixelSize)) source = *cached;
  if (g_file_test(source.c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(source.c_str(), pixelSize, pixelSize, true, nullptr);
  if (!pixbuf) return std::nullopt;
  // Photos carry their rotation in their metadata.
  GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
  g_object_unref(pixbuf);
  auto px = pixelsOf(upright);
  if (upright) g_object_unref(upright);
  return px;
}

}  // namespace brim

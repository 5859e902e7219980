/*
 * Turns a file path into pixels in two ways: a themed icon chosen by the file's name, and a
 * picture of its contents. The picture comes from the desktop's thumbnail cache when an entry is
 * fresh enough, otherwise from decoding the file itself, and both sources take the same scaling
 * and rotation steps.
 */
#include "platform/FileThumbnails.h"

#include "base/GlibHandles.h"
#include "platform/IconThemePixels.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

namespace brim {

namespace {

// The cache's entry for uri, when it is at least as new as the file.
std::optional<std::string> cachedThumbnail(const std::string& path, const std::string& uri, int pixelSize) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return std::nullopt;
  // Cache entries are named by the MD5 of the URI, so the spelling of the URI decides whether one
  // is found.
  GCharPtr md5(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1));
  // The smallest cache size that is still sharp at pixelSize.
  const char* sizes[] = {pixelSize <= 128 ? "normal" : "large", "large", "x-large"};
  // At 100 pixels the order is normal, large, x-large; at 200 it starts at large. A missing or
  // stale entry passes the search on to the next size.
  for (const char* size : sizes) {
    GCharPtr thumb(g_build_filename(g_get_user_cache_dir(), "thumbnails", size, (std::string(md5.get()) + ".png").c_str(),
                                    nullptr));
    struct stat st {};
    // Whole seconds are compared, so an entry made in the same second as the file's last change
    // counts as fresh.
    if (::stat(thumb.get(), &st) == 0 && st.st_mtime >= file.st_mtime) return std::string(thumb.get());
  }
  return std::nullopt;
}

}  // namespace

std::optional<IconPixels> GioFileThumbnails::icon(const std::string& path, int pixelSize) {
  if (!gtk_icon_theme_get_default() || pixelSize <= 0) return std::nullopt;
  gboolean uncertain = false;
  GCharPtr type(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
  // The guess above sees only the name, which cannot tell a folder from a file.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) type.reset(g_strdup("inode/directory"));
  GObjectPtr<GIcon> gicon(g_content_type_get_icon(type.get()));
  return themeIconPixels(gicon.get(), pixelSize,
                         GTK_ICON_LOOKUP_FORCE_SIZE);
}

std::optional<IconPixels> GioFileThumbnails::thumbnail(const std::string& path, int pixelSize) {
  if (pixelSize <= 0) return std::nullopt;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  std::string source = path;
  // A path with no URI, such as a relative one, skips the cache and is decoded directly.
  if (uri)
    if (auto cached = cachedThumbnail(path, uri.get(), pixelSize)) source = *cached;
  if (g_file_test(source.c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
  // Fits the picture into a square and keeps its proportions: 4000 × 3000 at 200 becomes 200 ×
  // 150, which still fits once turned upright.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file_at_scale(source.c_str(), pixelSize, pixelSize, true, nullptr));
  if (!pixbuf) return std::nullopt;
  // Photos carry their rotation in their metadata.
  GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(pixbuf.get()));
  return iconPixelsOf(upright.get());
}

}  // namespace brim

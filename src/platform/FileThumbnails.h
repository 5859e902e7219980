#pragma once
// Pictures of files for the shelf: the icon of a file's content type at
// once, and a picture of its content made off the main thread.
#include "platform/AppIconLookup.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class FileThumbnails {
 public:
  virtual ~FileThumbnails() = default;
  // The icon of the file's content type from the icon theme, about
  // pixelSize square. Main thread only; none without an icon theme.
  virtual std::optional<IconPixels> icon(const std::string& path, int pixelSize) = 0;
  // A picture of the file's content that fits pixelSize square: the
  // desktop's thumbnail cache entry when it is fresh, else the image itself
  // decoded. Blocking, any thread; none for a file that is no image.
  virtual std::optional<IconPixels> thumbnail(const std::string& path, int pixelSize) = 0;
};

// GIO content types, the GTK icon theme, gdk-pixbuf and the freedesktop
// thumbnail cache under $XDG_CACHE_HOME/thumbnails.
class GioFileThumbnails final : public FileThumbnails {
 public:
  std::optional<IconPixels> icon(const std::string& path, int pixelSize) override;
  std::optional<IconPixels> thumbnail(const std::string& path, int pixelSize) override;
};

// The test double: pictures by path, and the paths asked for.
class FakeFileThumbnails final : public FileThumbnails {
 public:
  std::optional<IconPixels> iconPixels = IconPixels{1, 1, {0xff808080u}};
  std::map<std::string, IconPixels> pictures;

  std::optional<IconPixels> icon(const std::string&, int) override { return iconPixels; }
  std::optional<IconPixels> thumbnail(const std::string& path, int pixelSize) override {
    std::lock_guard lock(mutex_);
    asked_.push_back({path, pixelSize});
    auto it = pictures.find(path);
    if (it == pictures.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string, int>> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, int>> asked_;
};

}  // namespace brim

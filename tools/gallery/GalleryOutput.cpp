/*
 * Gives the galleries their shared file handling: a folder is made first, without throwing on
 * failure, and a picture that can't be saved there then turns up as a false result from the write.
 */
#include "GalleryOutput.h"

#include <cstdio>

namespace brim::gallery {

std::filesystem::path folder(const std::filesystem::path& root, const std::string& name) {
  std::filesystem::path dir = root / name;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

bool write(const ui::Bitmap& image, const std::filesystem::path& dir, const std::string& name) {
  auto path = (dir / (name + ".png")).string();
  if (!image.writePng(path)) {
    std::fprintf(stderr, "brimlet-gallery: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace brim::gallery

#pragma once
// The pet scenes' pages of brimlet-gallery: OUTDIR/scenes/*.png.
#include <filesystem>

namespace brim {

// Writes every image, printing each path; false when one could not be written.
bool writeScenesGallery(const std::filesystem::path& dir);

}  // namespace brim

#pragma once
// The pet figure's pages of brimlet-gallery: OUTDIR/boule/*.png.
#include <filesystem>

namespace brim {

// Writes every image, printing each path; false when one could not be written.
bool writeBouleGallery(const std::filesystem::path& dir);

}  // namespace brim

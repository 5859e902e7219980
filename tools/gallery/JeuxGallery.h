#pragma once
// The garden and kitchen games: OUTDIR/jeux/apercu.png (the sample preview,
// 444 wide), jardin.png (the sample garden) and cuisine-0…3.png (the kitchen
// with that many sample ingredients in its pot), at scale 2.
#include <filesystem>

namespace brim {
bool writeJeuxGallery(const std::filesystem::path& dir);
}

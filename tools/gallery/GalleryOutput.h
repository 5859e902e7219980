#pragma once
// Where the galleries put their pictures: one folder per gallery under the
// output folder, one PNG per picture, each path printed as it is written.
#include "ui/Bitmap.h"

#include <filesystem>
#include <string>

namespace brim::gallery {

// root/name, made if missing.
std::filesystem::path folder(const std::filesystem::path& root, const std::string& name);
// Writes dir/name.png and prints its path; false (said on stderr) when it cannot.
bool write(const ui::Bitmap& image, const std::filesystem::path& dir, const std::string& name);

}  // namespace brim::gallery

#pragma once
// The project's own fonts, pinned for the whole benchmark program before any
// text is laid out, so that renders repeat exactly. Include from each file
// that draws text; one variable for them all, since the program's sources
// are compiled a few to one file.
#include "ui/RenderCache.h"
#include "support/BuildPaths.h"

#include <string>

namespace brim::bench {

inline const bool kProjectFonts =
    ui::pinProjectFonts(std::string(brim::paths::kSourceDir) + "/resources/fonts/fonts.conf");

}  // namespace brim::bench

#pragma once
// Pins the project's fonts for the whole test binary, before any text is
// laid out: include from exactly one file of a test folder that draws text.
#include "ui/RenderCache.h"
#include "support/BuildPaths.h"

#include <cstdlib>

namespace brim::testing_fonts {
inline const bool kPinned = [] {
  // The suite also runs text tests under the machine's own configuration,
  // the one users have.
  if (std::getenv("BRIMLET_SYSTEM_FONTS")) {
    unsetenv("FONTCONFIG_FILE");
    return false;
  }
  bool ok = brim::ui::pinProjectFonts(std::string(brim::paths::kSourceDir) + "/resources/fonts/fonts.conf");
  if (!ok) std::abort();
  return ok;
}();
}  // namespace brim::testing_fonts

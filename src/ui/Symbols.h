#pragma once
// Symbol images by the names views use: most are drawn from the Adwaita
// symbolic icons; the few Adwaita lacks are paths of our own.
#include "ui/Path.h"

#include <optional>
#include <string>
#include <string_view>

namespace brim::ui::symbols {

// The Adwaita symbolic icon file for a name, or none.
std::optional<std::string> adwaitaFile(std::string_view name);
// Our own outline for a name, in the unit square (y down), or none.
std::optional<Path> ownPath(std::string_view name);
// Whether our own outline cuts its inner mark out (even-odd filling).
bool fillsEvenOdd(std::string_view name);

}  // namespace brim::ui::symbols

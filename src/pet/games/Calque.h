#pragma once
// A still layer of a game's stage: a canvas over `cadre` that draws in the
// stage's coordinates and is drawn again only when its key changes.
#include "ui/View.h"

#include <functional>
#include <string>

namespace brim {

ui::View calque(std::string cle, Rect cadre, std::function<void(ui::Painter&)> dessin);

}  // namespace brim

#pragma once
// A still layer of a game's stage: a canvas over `cadre` that draws in the
// stage's coordinates and is drawn again only when its key changes.
#include "ui/View.h"

#include <functional>
#include <string>

namespace brim {

ui::View calque(std::string cle, Rect cadre, std::function<void(ui::Painter&)> dessin);

// A view of `size` whose centre sits at `centre` of a top-leading stack (the
// games' stages place their pieces so).
ui::View placer(ui::View v, Point centre, Size size);

}  // namespace brim

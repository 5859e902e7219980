#pragma once
// A 3-D turn whose result is kept to a rectangle. The painter's turn warps
// its whole group, and rows far beyond the turned content can come back as
// thin streaks; cutting the result (not the content) to where the turned
// drawing can land removes them.
#include "ui/Painter.h"

#include <functional>

namespace brim {

void tourne3D(ui::Painter& p, double radians, ui::Axis3D axis, Rect bounds, ui::UnitPoint anchor, double perspective,
              Rect garde, const std::function<void(ui::Painter&)>& contenu);

// Where a point lands when its drawing is turned by `radians` about an axis
// through `anchor`, seen in perspective (1: the camera at `extent` points),
// as the painter's own turn places it. For small pieces drawn by their
// corners instead of warping a group each.
Point tourne3DPoint(Point point, double radians, ui::Axis3D axis, Point anchor, double perspective, double extent);

}  // namespace brim

#pragma once

#include "base/Geometry.h"

namespace brim {

// The garden is 444 × 182 in a 444 × 222 host: its space starts 20 points down.
inline constexpr double kDy = 20;
inline Point hote(Point jardin) { return {jardin.x, jardin.y + kDy}; }

// The centre of the only packet of the row.
inline const Point kSachet = hote({222, 182 - 19});

}  // namespace brim

#pragma once
// Number helpers the drawings and models share: degrees to radians, and a
// number from outside that is not finite replaced by a fallback.
#include <cmath>

namespace brim {

// Drawings give their angles in degrees; the painter turns in radians.
constexpr double radians(double degrees) { return degrees * M_PI / 180; }

// A number from outside (a record, a page, an animation's input) that is
// not finite, as fallback: it would otherwise reach Cairo or an integer.
inline double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace brim

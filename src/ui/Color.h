#pragma once
// A colour as sRGB components from 0 to 1 with an opacity, straight (not
// premultiplied), the way views give them.
#include <algorithm>

namespace brim::ui {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;

  static constexpr Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  static constexpr Color white(double opacity = 1) { return {1, 1, 1, opacity}; }
  static constexpr Color black(double opacity = 1) { return {0, 0, 0, opacity}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }

  constexpr Color opacity(double a) const { return {red, green, blue, alpha * a}; }
  // The opaque colour a fraction t of the way to another (alphas ignored).
  constexpr Color mix(const Color& o, double t) const {
    return {red + (o.red - red) * t, green + (o.green - green) * t, blue + (o.blue - blue) * t, 1};
  }
  constexpr Color lighter(double t) const { return mix(white(), t); }
  constexpr Color darker(double t) const { return mix(black(), t); }
  bool operator==(const Color&) const = default;
};

}  // namespace brim::ui

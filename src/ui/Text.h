#pragma once
// Fonts and text styles as views give them: the system font at a point size
// and weight (Inter here), emoji from the colour emoji font.
#include "ui/Color.h"

#include <limits>

namespace brim::ui {

struct Font {
  double size = 13;
  int weight = 400;  // 100 … 900
  bool rounded = false;
  bool monospacedDigits = false;
  bool monospaced = false;

  static constexpr int ultraLight = 200, light = 300, regular = 400, medium = 500, semibold = 600, bold = 700, heavy = 800,
                       black = 900;
  static Font system(double size, int weight = regular) { return Font{size, weight}; }
  Font withWeight(int w) const { Font f = *this; f.weight = w; return f; }
  Font withMonospacedDigits() const { Font f = *this; f.monospacedDigits = true; return f; }
  Font withRounded() const { Font f = *this; f.rounded = true; return f; }
  bool operator==(const Font&) const = default;
};

enum class TextAlignment { leading, center, trailing };
// Where a line too long for its width loses its letters to the ellipsis.
enum class Truncation { tail, middle };

struct TextStyle {
  Font font = {};
  Color color = Color::black();
  // Lines before the tail ellipsis; 0 means as many as the text needs.
  int lineLimit = 1;
  // A single line shrinks down to this fraction of its size before it is cut.
  double minimumScale = 1;
  TextAlignment alignment = TextAlignment::leading;
  bool underline = false;  // a single line under the glyphs, in the text's colour
  // Extra space after each letter, in points.
  double tracking = 0;
  Truncation truncation = Truncation::tail;
  bool operator==(const TextStyle&) const = default;
};

// Where an anchor sits in a box: (0, 0) top-left, (0.5, 0.5) the centre.
struct UnitPoint {
  double x = 0, y = 0;
  static constexpr UnitPoint topLeading() { return {0, 0}; }
  static constexpr UnitPoint top() { return {0.5, 0}; }
  static constexpr UnitPoint topTrailing() { return {1, 0}; }
  static constexpr UnitPoint leading() { return {0, 0.5}; }
  static constexpr UnitPoint center() { return {0.5, 0.5}; }
  static constexpr UnitPoint trailing() { return {1, 0.5}; }
  static constexpr UnitPoint bottomLeading() { return {0, 1}; }
  static constexpr UnitPoint bottom() { return {0.5, 1}; }
  static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
  bool operator==(const UnitPoint&) const = default;
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

}  // namespace brim::ui

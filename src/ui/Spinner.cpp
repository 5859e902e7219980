#include "ui/Spinner.h"

#include "ui/Painter.h"
#include "ui/Path.h"

#include <cmath>
#include <numbers>
#include <string>

namespace brim::ui {

int spinnerStep(WallTime t) {
  // A hair past each step boundary counts as the new step: timers land on it exactly.
  const double steps = std::floor(secondsSinceReferenceDate(t) * kSpinnerSpokes + 1e-6);
  const double m = std::fmod(steps, kSpinnerSpokes);
  return static_cast<int>(m < 0 ? m + kSpinnerSpokes : m);
}

View Spinner(Color tint, double side) {
  return TimelineView(1.0 / kSpinnerSpokes, [tint](BuildContext&, WallTime t) {
           const int step = spinnerStep(t);
           return Canvas("spinner:" + std::to_string(step), 0, [tint, step](Painter& p, Size s, WallTime) {
             const double r = std::min(s.width, s.height) / 2;
             const Point c{s.width / 2, s.height / 2};
             const double w = std::max(1.0, r * 0.18);
             for (int i = 0; i < kSpinnerSpokes; ++i) {
               // The spoke of this step is brightest; those behind it fade out.
               const int age = (step - i + kSpinnerSpokes) % kSpinnerSpokes;
               const double alpha = 1.0 - 0.75 * age / (kSpinnerSpokes - 1);
               auto turn = p.rotate(2 * std::numbers::pi * i / kSpinnerSpokes, c);
               p.fill(Path::capsule({c.x - w / 2, c.y - r, w, r * 0.5}), tint.opacity(alpha));
             }
           });
         })
      .frame(side, side);
}

}  // namespace brim::ui

/*
 * Draws the percentage twice, light across the whole body and dark in the fill layer. Clipping
 * that layer to the charge makes the digits change colour exactly at the fill's edge.
 */
#include "island/kit/BatteryGlyph.h"

#include <algorithm>
#include <string>

namespace brim {

using namespace ui;

// Only the fill is clamped: a percentage outside 0 to 100 is still written as given in the label
// and the accessibility text.
double BatteryGlyph::frac() const { return std::clamp(double(percent_) / 100.0, 0.0, 1.0); }

Color BatteryGlyph::color() const {
  if (charging_) return kGreen;
  return percent_ > 15 ? Color::white() : kRed;
}

std::string BatteryGlyph::accessibilityText() const {
  return "Batterie " + std::to_string(percent_) + " %" + (charging_ ? ", en charge" : "");
}

View BatteryGlyph::label(Color c) const {
  std::vector<View> items;
  if (charging_) items.push_back(Symbol("bolt.fill", 6.5, c));
  const Font digits = Font::system(percent_ < 100 ? 9 : 8, Font::bold).withRounded().withMonospacedDigits();
  items.push_back(Text(std::to_string(percent_), TextStyle{digits, c}));
  return HStack(std::move(items), 0.5).frame(w, h);
}

View BatteryGlyph::body() const {
  // The 1.2 matches the fill's padding, so the mask runs over the 24.6 points inside it: 50 %
  // gives 1.2 + 12.3 = 13.5, and 0 % uncovers just the empty margin.
  const double maskWidth = 1.2 + (w - 2.4) * frac();
  const Shape mask([maskWidth](Rect r) { return Path::rect({r.x, r.y, maskWidth, r.height}); });
  View fill = ZStack({RoundedRectangle(2.5, color()).padding(1.2), label(Color::black(0.82))})
                  .frame(w, h)
                  .clipShape(mask)
                  .tag("battery.fill");
  View body = ZStack({Stroke(Shape::roundedRect(3.5, CornerStyle::continuous), Color::white(0.4),
                             StrokeStyle{0.9, LineCap::butt, StrokePlacement::inside, {}}),
                      label(Color::white(0.9)), fill},
                     Alignment::leading())
                  .frame(w, h);
  return HStack({body, RoundedRectangle(1, Color::white(0.4)).frame(1.6, 4.5)}, 1)
      .accessibilityLabel(accessibilityText())
      .tag("battery");
}

}  // namespace brim

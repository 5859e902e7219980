/*
 * Stacks the picture over the name on a dark, rounded, slightly turned card.
 */
#include "files/view/DragCard.h"

#include <numbers>

namespace brim {

using namespace ui;

View DragCard::body() const {
  TextStyle label{Font::system(10, Font::semibold), Color::white()};
  label.truncation = Truncation::middle;
  label.alignment = TextAlignment::center;
  // The name at its own width, up to 96 points.
  View title = Text(name, label).frame(FlexFrame{.maxWidth = 96}).fixedSize(true, false);
  // The inner padding comes before the background and is covered by it; the outer one follows the
  // rotation and leaves room for the corners that turn out of the card's box.
  return VStack({thumb.frame(64, 70), title}, 6)
      .padding(10)
      .background(ZStack({RoundedRectangle(16, Color::rgb(0.1, 0.1, 0.1)),
                          Stroke(Shape::roundedRect(16), Color::white(0.18), StrokeStyle{1, LineCap::butt, StrokePlacement::inside})}))
      .rotationEffect(-5 * std::numbers::pi / 180)
      .padding(12)
      .tag("drop.dragCard");
}

}  // namespace brim

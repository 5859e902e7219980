/*
 * Draws the pet's tab button, or an empty view when there is no shared home. A tap switches the
 * island to the pet's view.
 */
#include "pet/panel/NuveloTabButton.h"

namespace brim {

using namespace ui;

View NuveloTabButton::body() const {
  if (!present()) return EmptyView();
  // The action keeps a pointer to the island itself, so it does not depend on this button object
  // still existing.
  IslandState* island = &island_;
  const bool lit = *island_.view == AppView::nuvelo;
  const bool dot = attention_ == PetAttention::wanted;
  return Button([island] { island->view = AppView::nuvelo; },
                [lit, dot](const ButtonState&) {
                  View label = Symbol("carrot.fill", 14, Color::white(lit ? 1 : 0.45)).padding(5).contentShape(Shape::rect());
                  if (dot) label = label.overlay(Circle(kDot).frame(6, 6).offset(-2, 3).tag("tab.nuvelo.dot"), Alignment::topTrailing());
                  return label;
                })
      .help("Nuvelo")
      .tag("tab.nuvelo");
}

}  // namespace brim

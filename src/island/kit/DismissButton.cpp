/*
 * Wraps the caller's action in a 16-point button whose cross and disc take their opacity from the
 * hover state.
 */
#include "island/kit/DismissButton.h"

namespace brim {

using namespace ui;

View DismissButton::body() const {
  return Button(action,
                [](const ButtonState& s) {
                  return Symbol("xmark", 8, Color::white(s.hovered ? 0.9 : 0.35))
                      .frame(16, 16)
                      .background(Circle(Color::white(s.hovered ? 0.16 : 0.06)));
                })
      .help("Effacer");
}

}  // namespace brim

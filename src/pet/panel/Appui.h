#pragma once
// The panel's button feedback: a little larger and brighter under the
// pointer, smaller while pressed; a disabled button keeps its colours and
// only loses the hover growth. Main thread only.
#include "ui/View.h"

#include <functional>
#include <string>

namespace brim {

struct Appui {
  double echelle = 1;  // scale about the centre
  double eclat = 0;    // brightness added

  static Appui pour(const ui::ButtonState& s);
  // A button whose label takes the feedback.
  static ui::View bouton(std::function<void()> action, std::function<ui::View()> label);
};

// Content that scrolls; in snapshot mode laid out whole at the leading
// edge, never scrolled.
ui::View Defile(bool apercu, ui::View contenu);

// Bobs the content 3 points up and down every 0.7 s while on.
ui::View Sautille(ui::View contenu, bool on);

}  // namespace brim

#pragma once
// What the pet wears over its body: the six accessories (chef's hat,
// beanie, flower crown, glasses, scarf, bow) and the cold's nose and
// thermometer. Each draws around the painter's current origin, from the
// lengths it is given only (w: the figure's size, h: its body height), and
// applies its own shift. Outline widths given in points do not scale.
//
// Main thread only, like every painter.
#include "ui/Color.h"

namespace brim {

namespace ui {
class Painter;
}

struct Accessoires {
  Accessoires() = delete;

  static constexpr ui::Color rouge = ui::Color::rgb(0.93, 0.36, 0.40);
  static constexpr ui::Color jaune = ui::Color::rgb(1.00, 0.82, 0.40);

  static void toque(ui::Painter& p, double w, double h);     // moved 0.5 h up
  static void bonnet(ui::Painter& p, double w, double h);    // moved 0.42 h up
  static void couronne(ui::Painter& p, double w, double h);  // h places the arc
  static void lunettes(ui::Painter& p, double w);
  static void echarpe(ui::Painter& p, double w, double h);   // h places the wrap and tail
  static void noeud(ui::Painter& p, double w, double h);     // moved 0.34 h down
  static void rhume(ui::Painter& p, double w);
};

}  // namespace brim

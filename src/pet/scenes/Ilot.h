#pragma once
// The small floating island every scene stands on: a round floor seen in
// perspective, an earth side, a soft shadow beneath and a sheen on top. The
// floor's colours and pattern follow a theme. It is still: it is drawn once
// per theme, width and device scale and reused.
#include "ui/Color.h"
#include "ui/Painter.h"

#include <array>

namespace brim {

struct Ilot {
  enum class Sol { marche, bain, cuisine, salon, jardin, fete };
  static constexpr std::array<Sol, 6> kSols = {Sol::marche, Sol::bain, Sol::cuisine, Sol::salon, Sol::jardin, Sol::fete};

  Sol sol = Sol::marche;
  double w = 0;
  double t = 0;  // the drawing does not vary with it

  struct Couleurs {
    ui::Color base, motif, terre;
  };
  static Couleurs couleurs(Sol sol);
  static const char* nom(Sol sol);

  // The floor ellipse's height (0.36 w) and the side's depth (0.07 w).
  double epaisseur() const { return 0.36 * w; }
  double cote() const { return 0.07 * w; }
  Size frame() const { return {w, epaisseur() + cote()}; }

  // The floor pattern on the square (x, y, s, s), before its clip and turn.
  static void motif(ui::Painter& p, Sol sol, Rect square);

  // The island with its frame's centre at `centre`.
  void draw(ui::Painter& p, Point centre) const;

 private:
  void drawLayers(ui::Painter& p, Point centre) const;
};

}  // namespace brim

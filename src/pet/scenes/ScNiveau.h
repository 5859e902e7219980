#pragma once
// The level-up scene: a gold medal pops up spinning above the pet before a
// turning ray burst, the level's name springs up under it, the pet hops for
// joy and confetti rains. pose() holds the numbers; a pure function of t.
#include "pet/scenes/Acteur.h"
#include "ui/Painter.h"

#include <optional>
#include <string>

namespace brim {

struct ScNiveau {
  double t = 0;
  double w = 0, h = 0;
  std::string nom;
  std::optional<std::string> accessoire = {};

  struct Pose {
    double cx = 0, my = 0, y0 = 0, s = 0;
    double pop = 0;     // the medal's scale
    double spin = 0;    // degrees still to turn
    double hop = 0;     // fraction of 0.08 h
    double rayons = 0;  // the burst's opacity
    double echelleNom = 0;
    double reflet = 0;  // the glint's shift, points
    Acteur acteur;
  };
  Pose pose() const;
  void draw(ui::Painter& p) const;

 private:
  void medaille(ui::Painter& p, const Pose& o) const;
};

}  // namespace brim

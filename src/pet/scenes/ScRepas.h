#pragma once
// The meal scene: a plate slides onto a small table, the pet takes three
// bites that punch holes into the shrinking dish and throw crumbs, then it
// hugs itself in love under rising hearts. pose() holds the numbers, draw()
// draws them; a pure function of t.
#include "pet/scenes/Acteur.h"
#include "pet/scenes/Gouttes.h"
#include "ui/Painter.h"

#include <array>
#include <optional>
#include <string>

namespace brim {

struct ScRepas {
  double t = 0;
  double w = 0, h = 0;
  std::string plat;
  std::optional<std::string> accessoire = {};

  static constexpr std::array<double, 3> kBouchees = {1.0, 1.7, 2.4};

  struct Coeur {
    bool visible = false;
    Point at = {};
    double opacite = 0;
  };
  struct Pose {
    double F = 0, T = 0, S = 0;
    double A = 0;      // the plate's arrival
    double E = 0;      // bites eaten
    double C = 0;      // chewing
    Point assiette;    // the plate's centre
    Point mets;        // the dish frame's centre
    double echelleMets = 1;
    int trous = 0;     // holes cut so far
    std::array<Point, 3> trou = {};  // hole centres, from the dish frame's centre
    double diametreTrou = 0;
    std::array<Gouttes, 3> miettes = {};
    Acteur acteur;
    std::array<Coeur, 4> coeurs = {};
  };
  Pose pose() const;
  void draw(ui::Painter& p) const;
};

}  // namespace brim

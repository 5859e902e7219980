#pragma once
// The cooking scene: beside a stove with a pot, up to three ingredients hop
// into the water, which turns into soup and bubbles while the pet stirs and
// steam rises; at 4.3 s the dish flips out of the pot before a turning ray
// burst (or grey smoke for the unmatched dish "🫕") and sparkles. The pet
// always wears the chef's hat here. pose() holds the numbers; a pure
// function of t.
#include "pet/scenes/Acteur.h"
#include "ui/Color.h"
#include "ui/Painter.h"

#include <array>
#include <string>
#include <vector>

namespace brim {

struct ScCuisine {
  double t = 0;
  double w = 0, h = 0;
  std::vector<std::string> ingredients;
  std::string plat;

  static constexpr int kMax = 3;
  static constexpr const char* kRate = "🫕";

  struct Vol {
    bool visible = false;
    Point at = {};
    double angle = 0;  // degrees
  };
  struct Pose {
    double F = 0, X = 0, pw = 0, S = 0, Y = 0;
    double R = 0;           // the reveal's spring
    bool revele = false;    // the reveal layer shows
    bool rate = false;      // the unmatched dish
    ui::Color soupe;
    double cuillere = 0;    // the spoon's angle on its path, radians
    bool cuillereDevant = false;
    int items = 0;
    std::array<Vol, kMax> vols = {};
    Acteur acteur;
  };
  Pose pose() const;
  // The soup's colour: water until 0.6 s, soup from 2.6 s.
  ui::Color soupe() const;
  double angleCuillere() const;
  void draw(ui::Painter& p) const;

 private:
  void flammes(ui::Painter& p, double x, double y, double pw) const;
  void blups(ui::Painter& p, double x, double y, double pw) const;
  void cuillere(ui::Painter& p, double x, double haut, double pw, bool devant) const;
  void vapeur(ui::Painter& p, double x, double haut, double pw) const;
};

}  // namespace brim

#pragma once
// The garden scene of the three garden kinds: a seed sown and a sprout
// springing up (planter), a young plant watered until it has four leaves
// (arroser), or a ripe crop pulled out and tossed into a basket (recolter).
// Another kind shows the ripe plant and the cheer. pose() holds the numbers;
// a pure function of t.
#include "pet/model/SceneKind.h"
#include "pet/scenes/Acteur.h"
#include "ui/Painter.h"

#include <optional>
#include <string>

namespace brim {

struct ScPotager {
  double t = 0;
  double w = 0, h = 0;
  SceneKind kind = SceneKind::planter;
  std::string plante;
  std::optional<std::string> accessoire = {};

  static constexpr int kGouttes = 12;

  struct Pose {
    double u = 0, B = 0, X = 0, F = 0;
    Point arrosoir;  // the can's centre
    double P = 0;    // plant growth
    double T = 0;    // pull
    double V = 0;    // flight
    double A = 0;    // soil wetness
    double s = 0;    // seed hop
    double k = 0;    // can tilt
    bool graine = false, bidon = false, gouttes = false, vol = false, panier = false;
    Point plant;     // the plant frame's centre
    Point graineAt, volAt;
    double echellePanier = 1;
    double t0Etincelles = 2.6;
    Point etincelles;
    Acteur acteur;
  };
  Pose pose() const;
  // Drop i's centre (0 ≤ i < 12).
  Point goutte(const Pose& o, int i) const;
  void draw(ui::Painter& p) const;
};

}  // namespace brim

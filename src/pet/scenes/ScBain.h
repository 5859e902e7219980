#pragma once
// The bath scene: the pet crouches, hops into a clawfoot tub full of foam,
// bathes among soap bubbles while a duckling circles, comes out clean, lands,
// shakes the water off and ends in white sparkles. Also the tub's outline
// (`BaignoireForme`). pose() holds the pet's numbers; a pure function of t.
#include "pet/scenes/Acteur.h"
#include "ui/Painter.h"

#include <optional>
#include <string>

namespace brim {

struct BaignoireForme {
  // Flat top, sides curving into a bottom 0.18 W narrower on each side. Drawn
  // in its own frame (top-left corner at the origin).
  static ui::Path path(Rect r);
};

struct ScBain {
  double t = 0;
  double w = 0, h = 0;
  std::optional<std::string> accessoire = {};

  struct Pose {
    double cx = 0, sol = 0, tw = 0, th = 0, eau = 0, taille = 0;
    Point bain;    // the bath spot
    Point sortie;  // the exit spot
    bool dedans = false;  // in the tub
    bool ombre = false;   // the pet's shadow shows
    double accroupi = 0, secoue = 0;
    Acteur acteur;
  };
  Pose pose() const;

  // The duckling's angle, and whether it swims on the near half.
  double angleCanard() const { return 1.3 * t; }
  // Bubble i's progress in its period, or a negative value while it is absent.
  double bulle(int i) const;

  void draw(ui::Painter& p) const;

 private:
  void baignoireFond(ui::Painter& p, const Pose& o) const;
  void canard(ui::Painter& p, const Pose& o, bool devant) const;
  void mousse(ui::Painter& p, const Pose& o) const;
  void baignoireDevant(ui::Painter& p, const Pose& o) const;
  void bulles(ui::Painter& p, const Pose& o) const;
};

}  // namespace brim

#pragma once
// The shopping scene: the pet pushes a cart from the left to a market stall,
// the articles fly one after another into the basket and settle with a
// bounce, then it pushes the loaded cart on and cheers under sparkles.
// Also the cart (`Chariot`), its basket outline (`Trapeze`) and its wheel
// (`Roue`), which only this scene draws.
//
// A pure function of t: pose() computes the numbers, draw() draws them.
#include "pet/scenes/Acteur.h"
#include "pet/scenes/Etincelles.h"
#include "ui/Painter.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brim {

struct Trapeze {
  // From the top corners to the bottom ones, 12 % of the width in on each side.
  static ui::Path path(Rect r);
};

struct Roue {
  double angle = 0;  // radians
  void draw(ui::Painter& p, Rect box) const;
};

struct Chariot {
  static constexpr int kMax = 5;
  double b = 0;     // size unit: the pet's size
  double roue = 0;  // both wheels' turn, radians
  std::array<std::string_view, kMax> dedans = {};  // landed, in landing order
  int nDedans = 0;
  std::array<double, kMax> rebond = {};  // landing bounce by article index
  int nRebond = 0;

  Size frame() const { return {1.6 * b, 1.1 * b}; }
  // Article k's vertical shift from the load row's centre line.
  double decalage(int k) const;
  void draw(ui::Painter& p, Point centre) const;
};

struct ScCourses {
  double t = 0;
  double w = 0, h = 0;
  std::vector<std::string> articles = {};
  std::optional<std::string> accessoire = {};

  static constexpr int kMax = Chariot::kMax;

  struct Vol {
    bool visible = false;
    Point at = {};
    double angle = 0;  // degrees
  };
  struct Pose {
    double y0 = 0, s = 0;
    double xp = 0;
    bool walking = false;
    double bob = 0;
    int montres = 0;  // articles used (at most five)
    std::array<Vol, kMax> vols = {};
    Point chariot = {};  // the cart's centre
    Chariot cart;
    Acteur acteur;
    Etincelles etincelles;
  };
  // The cart's load views this vignette's articles: the pose is valid while
  // the vignette lives.
  Pose pose() const;
  void draw(ui::Painter& p) const;

 private:
  void stand(ui::Painter& p, double sol) const;
};

}  // namespace brim

#pragma once
// The growing plant of the garden: a sown spot, then a stem with two and
// later four leaves, then the crop itself as the fruit. Sways gently with
// its clock and wobbles while it is pulled out. The pose is plain numbers
// (tested without pixels); the drawing only draws it.
#include "ui/Painter.h"

#include <cmath>
#include <optional>
#include <string>

namespace brim {

struct PlanteDessin {
  std::string emoji;
  double pousse = 0;  // clamped to 0…1 before use
  double t = 0;
  double size = 0;
  double tire = 0;    // harvest pull, 0…1
  // The sway in degrees, when given, instead of the clock's.
  std::optional<double> balance = std::nullopt;

  // The sway its clock gives at time t, degrees.
  static double balancement(double t) { return 4 * std::sin(2.2 * t); }

  static constexpr double kSemis = 0.12;  // below: only the sown spot
  static constexpr double kFeuilles = 0.5;  // above: four leaves
  static constexpr double kFruit = 0.8;   // above: the fruit

  // Lengths in points, angles in degrees (clockwise).
  struct Pose {
    bool semis = false;  // only the sown spot
    Size spot = {};
    double sway = 0;     // a: every part turns by it
    Size tige = {};
    int feuilles = 0;
    Size feuille = {};
    double angleFeuille = 0;  // before the sway
    Point decalage = {};      // the first pair's offset for the right leaf
    double etage = 0;         // how much higher the second pair sits
    double fruit = 0;         // the fruit's font size; 0: no fruit
    double leveFruit = 0;     // how far the fruit is lifted
  };
  Pose pose() const;

  Size frame() const { return {size, size}; }
  // The plant with its frame's centre at `centre`.
  void draw(ui::Painter& p, Point centre) const;
};

}  // namespace brim

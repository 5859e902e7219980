#pragma once
// One frame of any scene: the island stage with the kind's floor, the kind's
// vignette standing on it, and around both the envelope that pops the stage
// in with a spring while it turns upright, makes it float, and shrinks and
// fades it at the end. A pure function of the scene to play, t and w: no state.
//
// The frame's box is w × 0.7 w; t is not limited (negative before the start,
// past the kind's length after the end: the frame is then fully clear).
#include "pet/scenes/Ilot.h"
#include "pet/scenes/SceneSpec.h"
#include "ui/Painter.h"

#include <string>
#include <vector>

namespace brim {

struct SceneFrame {
  SceneSpec spec;
  double t = 0;
  double w = 0;

  static constexpr double ratio = 0.7;
  double h() const { return ratio * w; }

  // The envelope at t.
  struct Enveloppe {
    double c = 0;        // intro spring
    double e = 0;        // outro ease
    double echelle = 0;  // about (0.5, 0.75) of the box
    double tilt = 0;     // degrees about the horizontal axis
    double opacite = 0;
    double bob = 0;      // points, down
  };
  Enveloppe enveloppe() const;
  // The stage's centre in the box (before the envelope) and its width.
  Point centreIlot() const;
  double largeurIlot() const { return 0.84 * w; }

  static Ilot::Sol sol(SceneKind kind);
  Ilot::Sol sol() const { return sol(spec.kind); }

  // What the vignettes receive when the record leaves a field empty.
  static const std::vector<std::string>& articlesParDefaut();
  static const std::vector<std::string>& ingredientsParDefaut();
  std::vector<std::string> articles() const;
  std::vector<std::string> ingredients() const;
  std::string platCuisine() const;
  std::string platRepas() const;
  std::string plante() const;
  std::string nomNiveau() const;

  // The vignette alone, in the w × h box with its top-left corner at 0, 0.
  void contenu(ui::Painter& p) const;
  // The whole frame with its box's top-left corner at `origin`.
  void draw(ui::Painter& p, Point origin = {}) const;
};

}  // namespace brim

#pragma once
// Pieces the panel's section files share. Private to the pet panel.
#include "pet/model/NuveloEtat.h"
#include "pet/model/NuveloScene.h"
#include "ui/View.h"

#include <string>

namespace brim::panneau {

inline ui::TextStyle style(double size, int weight, bool rounded, ui::Color color) {
  return ui::TextStyle{ui::Font{size, weight, rounded}, color};
}

// A capsule bar: a faint track over the whole width and a fill of `part`
// (0…1) of it, never narrower than a 4-point nub; `part` glides to a new
// value on the animation.
ui::View barre(double part, ui::Color couleur, double hauteur, ui::Animation animation);

// The running scene, 250 points wide.
ui::View sceneVue(const NuveloScene& scene, const NuveloEtat& etat);

}  // namespace brim::panneau

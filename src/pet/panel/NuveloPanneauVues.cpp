/*
 * Draws the capsule bar used by the level line and the gauges, and wraps the running scene for the
 * panel. At each build the bar asks the host for its animated share, then gives that value to a
 * canvas, both in its key and in its painter.
 */
#include "pet/panel/NuveloPanneauVues.h"

#include "pet/scenes/NuveloSceneView.h"
#include "ui/ViewHost.h"

#include <algorithm>
#include <cstdio>

namespace brim::panneau {

using namespace ui;

View barre(double part, Color couleur, double hauteur, Animation animation) {
  return Component([part, couleur, animation](BuildContext& ctx) {
           // The component's path is part of the name, so each bar glides on its own.
           const double montre = ctx.host().animate(ctx.path() + "|part", std::clamp(part, 0.0, 1.0), animation);
           char key[160];
           // The key must hold the share and the colour the painter captures: a change left out of
           // it could leave an old drawing in place.
           std::snprintf(key, sizeof key, "barre:%.4f:%.3f:%.3f:%.3f:%.3f", montre, couleur.red, couleur.green, couleur.blue,
                         couleur.alpha);
           return Canvas(key, 0, [montre, couleur](Painter& p, Size box, WallTime) {
             p.fill(Path::capsule({0, 0, box.width, box.height}), Color::white(0.12));
             // On a 92-point bar, a share of 0.02 would be 1.84 points wide and is drawn 4 wide.
             const double w = std::max(4.0, box.width * montre);
             p.fill(Path::capsule({0, 0, w, box.height}), couleur);
           });
         })
      .frame(FlexFrame{std::nullopt, kUnbounded, hauteur, hauteur, Alignment::leading()});
}

View sceneVue(const NuveloScene& scene, const NuveloEtat& etat) {
  // A new scene starts a fresh view, its animation from the beginning.
  return NuveloSceneView{scene, etat, 250}.body().id("scene." + std::to_string(secondsSinceReferenceDate(scene.debut))).tag(
      "nuvelo.sceneVue");
}

}  // namespace brim::panneau

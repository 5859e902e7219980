#pragma once
// Plays the pet model's running scene: the gesture's name picks the kind
// through the model's own table, the displayed state dresses the pet. A name
// without a kind shows nothing, takes no space and lets the pointer through.
// The scene's progress comes from its start date, so a new state given while
// it runs carries on where it stood.
#include "pet/model/NuveloEtat.h"
#include "pet/model/NuveloScene.h"
#include "pet/scenes/SceneSpec.h"
#include "ui/View.h"

#include <optional>

namespace brim {

struct NuveloSceneView {
  NuveloScene scene;
  NuveloEtat etat;
  double largeur = 250;

  // The record played, or none when the name has no kind.
  std::optional<SceneSpec> spec() const;
  // The scene's view, or none to add to the tree.
  std::optional<ui::View> vue() const;
  // vue(), or an empty view that takes no space.
  ui::View body() const;
};

}  // namespace brim

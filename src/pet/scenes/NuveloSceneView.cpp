/*
 * Looks the scene's name up in the model's table; an unknown name travels as an empty optional
 * through spec() and vue(), and only body() turns it into an empty view.
 */
#include "pet/scenes/NuveloSceneView.h"

#include "pet/scenes/SceneAnimee.h"

namespace brim {

std::optional<SceneSpec> NuveloSceneView::spec() const {
  const auto& genres = NuveloScene::genres();
  auto it = genres.find(scene.nom);
  if (it == genres.end()) return std::nullopt;
  return SceneSpec{it->second, scene.debut, scene.emojis, scene.resultat, etat.accessoire};
}

std::optional<ui::View> NuveloSceneView::vue() const {
  auto s = spec();
  if (!s) return std::nullopt;
  return SceneAnimee{*s, largeur}.body();
}

ui::View NuveloSceneView::body() const { return vue().value_or(ui::EmptyView()); }

}  // namespace brim

#include "pet/scenes/NuveloSceneView.h"

#include "pet/scenes/SceneAnimee.h"

namespace brim {

std::optional<SceneSpec> NuveloSceneView::spec() const {
  const auto& genres = NuveloScene::genres();
  auto it = genres.find(scene.nom);
  if (it == genres.end()) return std::nullopt;
  return SceneSpec{it->second, scene.debut, scene.emojis, scene.resultat, etat.accessoire};
}

ui::View NuveloSceneView::body() const {
  auto s = spec();
  if (!s) return ui::EmptyView();
  return SceneAnimee{*s, largeur}.body();
}

}  // namespace brim

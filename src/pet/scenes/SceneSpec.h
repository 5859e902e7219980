#pragma once
// Which scene to play, from which moment and with which contents. A plain
// value; nothing here is stored or sent. Main thread only, like the scenes.
#include "base/MainQueue.h"
#include "pet/model/SceneKind.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brim {

struct SceneSpec {
  SceneKind kind;
  WallTime debut = std::chrono::system_clock::now();
  // Read by kind: the articles bought, the ingredients, the dish served, the
  // plant; not read by the bath and the level-up.
  std::vector<std::string> emojis = {};
  // The dish cooked, or the name of the level reached.
  std::optional<std::string> resultat = {};
  // The accessory the pet wears (every kind but the cooking, whose pet wears
  // its own chef's hat).
  std::optional<std::string> accessoire = {};

  // The moment the scene is over.
  WallTime fin() const {
    return debut + std::chrono::duration_cast<WallTime::duration>(duree(kind));
  }

  bool operator==(const SceneSpec&) const = default;
};

}  // namespace brim

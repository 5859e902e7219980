#pragma once
// The feedback values of a gesture: the running full-panel scene and the
// sparkle burst, with the tables that map gesture types to them.
#include "base/MainQueue.h"
#include "pet/model/NuveloJeu.h"
#include "pet/model/SceneKind.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

struct NuveloScene {
  std::string nom;  // the gesture type that started it
  WallTime debut;
  std::vector<std::string> emojis;
  std::optional<std::string> resultat;

  bool operator==(const NuveloScene&) const = default;

  // Gesture type → scene kind: only shopping, bath, cooking and feeding.
  static const std::map<std::string, SceneKind>& genres();
  // Gesture type → scene length.
  static const std::map<std::string, Seconds>& durees();

  // The scene a gesture starts at debut, or none for a type without one.
  // jeu may be null (no catalogue held).
  static std::optional<NuveloScene> pour(const std::string& type, const nlohmann::json& extra, const NuveloJeu* jeu,
                                         WallTime debut);
};

struct NuveloEclat {
  std::string emoji = "✨";
  std::int64_t n = 0;  // grows with every burst, so two equal emojis still differ

  bool operator==(const NuveloEclat&) const = default;

  // The burst emoji of a gesture type ("✨" for types without one).
  static std::string emojiFor(const std::string& type);
};

}  // namespace brim

#pragma once
// The kinds of animated pet scene and their lengths.
// Shared with the scenes and the scene view, which draw them.
#include "base/MainQueue.h"

#include <array>
#include <optional>
#include <string_view>

namespace brim {

enum class SceneKind { courses, bain, cuisine, repas, planter, arroser, recolter, niveau };

// Every kind, in declaration order.
inline constexpr std::array<SceneKind, 8> kAllSceneKinds = {SceneKind::courses, SceneKind::bain,    SceneKind::cuisine,
                                                            SceneKind::repas,   SceneKind::planter, SceneKind::arroser,
                                                            SceneKind::recolter, SceneKind::niveau};

// The kind's scene length.
constexpr Seconds duree(SceneKind k) {
  switch (k) {
    case SceneKind::courses: return Seconds{6.4};
    case SceneKind::bain: return Seconds{6.8};
    case SceneKind::cuisine: return Seconds{6.2};
    case SceneKind::repas: return Seconds{4.4};
    case SceneKind::planter:
    case SceneKind::arroser:
    case SceneKind::recolter: return Seconds{4.2};
    case SceneKind::niveau: return Seconds{4.8};
  }
  return Seconds{0};
}

// The raw value: the case name.
constexpr std::string_view rawValue(SceneKind k) {
  switch (k) {
    case SceneKind::courses: return "courses";
    case SceneKind::bain: return "bain";
    case SceneKind::cuisine: return "cuisine";
    case SceneKind::repas: return "repas";
    case SceneKind::planter: return "planter";
    case SceneKind::arroser: return "arroser";
    case SceneKind::recolter: return "recolter";
    case SceneKind::niveau: return "niveau";
  }
  return {};
}

// The kind whose raw value is exactly `raw` (case-sensitive), or none: the
// gesture names "cuisiner" and "nourrir" are not raw values.
constexpr std::optional<SceneKind> sceneKind(std::string_view raw) {
  for (SceneKind k : kAllSceneKinds)
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

}  // namespace brim

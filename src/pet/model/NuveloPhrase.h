#pragma once
// The French sentence that the toast shows for an accepted gesture.
#include "pet/model/NuveloJeu.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace brim {

struct NuveloPhrase {
  // The sentence for a gesture type and the reply's "resultat" (an object;
  // anything else reads as empty), or none when the type has no sentence.
  // jeu may be null (no catalogue).
  static std::optional<std::string> phrase(const std::string& type, const nlohmann::json& resultat,
                                           const NuveloJeu* jeu);
};

}  // namespace brim

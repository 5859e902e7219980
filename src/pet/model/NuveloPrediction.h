#pragma once
// The local copy of the pet service's rules: the state a gesture is
// expected to produce, shown at once while the service has not answered.
#include "pet/model/NuveloEtat.h"
#include "pet/model/NuveloJeu.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace brim {

struct NuveloPrediction {
  // etat after the gesture (type, extra). jeu may be null (no catalogue);
  // maintenantMs is the service's time now, read by the garden rules only.
  // Counts from the service and the catalogue saturate instead of overflowing.
  static NuveloEtat predire(NuveloEtat etat, const std::string& type, const nlohmann::json& extra,
                            const NuveloJeu* jeu, double maintenantMs);
};

}  // namespace brim

#pragma once
// The film strip: evenly spaced frames of one scene kind side by side, each
// labelled with the kind and its scene time, to inspect a choreography at a
// glance. A design-time view (the gallery), never on screen in the program.
#include "pet/model/SceneKind.h"
#include "ui/View.h"

#include <optional>
#include <string>
#include <vector>

namespace brim {

struct ScenesApercu {
  ScenesApercu() = delete;

  // Frame i at t = D (i + 0.5) / images; a count below 1 gives an empty strip.
  static ui::View pellicule(SceneKind kind, std::vector<std::string> emojis = {},
                            std::optional<std::string> resultat = {}, int images = 8, double w = 250);
  // The label under a frame, "courses t=0.4", whatever the process locale.
  static std::string etiquette(SceneKind kind, double t);
};

}  // namespace brim

#pragma once
// A fixed sample of both games stacked for design work: the sample garden,
// the same garden with the can pouring over box 1, and the sample kitchen.
// Callbacks do nothing; nothing reaches the pet. Main thread only.
#include "pet/games/CuisineInteractive.h"
#include "pet/games/JardinInteractif.h"
#include "ui/View.h"

#include <optional>
#include <vector>

namespace brim {

struct InteractifApercu {
  static std::vector<std::optional<CaseJardin>> cases();
  static std::vector<Graine> graines();
  static std::vector<IngredientDispo> ingredients();
  static std::string emoji(const std::string& id);
  static JardinInteractif jardin(double largeur, double hauteur, std::optional<int> apercuArrosoir = std::nullopt);
  // The kitchen with the first `n` sample ingredients in a constant pot.
  static CuisineInteractive cuisine(double largeur, double hauteur, std::vector<std::string> pot = {"carotte", "oeuf"});
  static ui::View vue(double largeur, double hJardin, double hCuisine);
};

}  // namespace brim

/*
 * Builds both games from constant data so that they can be laid out and looked at without a host.
 * vue stacks the results of jardin and cuisine, which take their contents from the sample lists
 * here.
 */
#include "pet/games/InteractifApercu.h"

namespace brim {

using namespace ui;

std::vector<std::optional<CaseJardin>> InteractifApercu::cases() {
  // One entry for each of the six boxes, in index order, with nullopt for an empty one. Box 0 is
  // both ripe and watered, and ripeness wins in the garden's rules.
  return {CaseJardin{"🥕", 1, true, true, ""}, CaseJardin{"🍅", 0.5, false, false, "2 h 10"}, std::nullopt,
          CaseJardin{"🍓", 0.2, true, false, "3 h"}, std::nullopt, CaseJardin{"🥔", 0.75, false, false, "48 min"}};
}

std::vector<Graine> InteractifApercu::graines() {
  return {{"carotte", "🥕", "3 h"}, {"salade", "🥬", "4 h"}, {"tomate", "🍅", "5 h"},
          {"patate", "🥔", "6 h"},  {"fraise", "🍓", "6 h"}, {"potiron", "🎃", "8 h"}};
}

std::vector<IngredientDispo> InteractifApercu::ingredients() {
  return {{"carotte", "🥕", "carotte", 3}, {"oeuf", "🥚", "oeuf", 2}, {"lait", "🥛", "lait", 1},
          {"farine", "🌾", "farine", 2},   {"miel", "🍯", "miel", 1}};
}

std::string InteractifApercu::emoji(const std::string& id) {
  // Only the two ingredients of the default pot have a picture; another id, such as "lait", gives
  // the bullet.
  if (id == "carotte") return "🥕";
  if (id == "oeuf") return "🥚";
  return "•";
}

JardinInteractif InteractifApercu::jardin(double largeur, double hauteur, std::optional<int> apercuArrosoir) {
  // With empty callbacks the boxes never change: clicking the ripe one plays its harvest, then
  // shows it ripe again.
  return JardinInteractif(cases(), graines(), largeur, hauteur, [](int, const std::string&) {}, [](int) {}, [](int) {}, apercuArrosoir);
}

CuisineInteractive InteractifApercu::cuisine(double largeur, double hauteur, std::vector<std::string> pot) {
  // A constant pot: its writes are ignored.
  MarmiteLiaison liaison{[pot] { return pot; }, [](std::vector<std::string>) {}};
  return CuisineInteractive(ingredients(), liaison, &InteractifApercu::emoji, largeur, hauteur, [] {});
}

View InteractifApercu::vue(double largeur, double hJardin, double hCuisine) {
  return VStack({jardin(largeur, hJardin).body().id("jardin"), jardin(largeur, hJardin, 1).body().id("jardin-arrosoir"),
                 cuisine(largeur, hCuisine).body().id("cuisine")},
                10)
      .padding(10)
      .background(ColorView(Color::rgb(0.08, 0.08, 0.10)));
}

}  // namespace brim

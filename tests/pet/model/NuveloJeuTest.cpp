/*
 * Feeds small JSON texts to the catalogue decoder and checks what comes back. The first test
 * covers acceptance: a wrong type in a known member refuses the whole text, while unknown and
 * absent members are let through. The others decode a valid text through jeuVerifie, then query
 * the result for emoji, names, dishes and sorted plants.
 */
#include "pet/model/NuveloJeu.h"

#include <gtest/gtest.h>

#include <string>

namespace brim {
namespace {

// Records a failure with the offending text when decoding fails, then hands back an empty
// catalogue, so the calling test goes on without reading an empty optional.
NuveloJeu jeuVerifie(const char* s) {
  auto j = NuveloJeu::decodeText(std::string_view(s));
  EXPECT_TRUE(j.has_value()) << s;
  return j.value_or(NuveloJeu{});
}

TEST(NuveloJeu, WholeCatalogueFailsOnAnyViolation) {
  struct Case {
    const char* name;
    const char* json;
    bool decodes;
  };
  const Case cases[] = {
      {"empty object", "{}", true},
      {"recipe without id", R"({"recettes": [{"nom": "Soupe"}]})", false},
      {"mystery without id", R"({"mystere": {"nom": "?"}})", false},
      {"null mystery", R"({"mystere": null})", true},
      {"ingredients as array", R"({"ingredients": []})", false},
      {"price as text", R"({"ingredients": {"oeuf": {"prix": "3"}}})", false},
      {"null inside raw effects", R"({"cru": {"pomme": {"ventre": null}}})", false},
      {"null raw entry", R"({"cru": {"pomme": null}})", false},
      {"fractional harvest", R"({"plantes": {"carotte": {"recolte": 2.5}}})", false},
      {"whole hours as integer", R"({"plantes": {"carotte": {"heures": 2}}})", true},
      {"null in levels", R"({"niveaux": [null]})", false},
      {"accessory level as flag", R"({"accessoires": {"noeud": {"niveau": true}}})", false},
      {"unknown members", R"({"z": [null], "recettes": [{"id": "a", "w": null}]})", true},
      {"array at the top", "[]", false},
      {"error object", R"({"erreur": "foyer"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NuveloJeu::decodeText(std::string_view(c.json)).has_value(), c.decodes);
  }
}

TEST(NuveloJeu, LookupsFallBackInOrder) {
  NuveloJeu vide = jeuVerifie("{}");
  // With nothing to look up, an emoji falls back to the bullet and a name to the id itself, so
  // there is a text to show either way.
  EXPECT_EQ(vide.emoji("carotte"), "•");
  EXPECT_EQ(vide.nom("carotte"), "carotte");
  EXPECT_EQ(vide.plat("carotte"), nullptr);
  EXPECT_EQ(vide.plat("mystere"), nullptr);
  EXPECT_TRUE(vide.plantesTriees().empty());

  NuveloJeu j = jeuVerifie(R"({
    "ingredients": {"oeuf": {"nom": "Œuf"}, "carotte": {"emoji": "🥕", "nom": "Carotte"}},
    "recettes": [{"id": "oeuf", "emoji": "🍳", "nom": "Omelette"},
                 {"id": "soupe", "emoji": "🍲", "nom": "Soupe"},
                 {"id": "soupe", "emoji": "🥣", "nom": "Autre"},
                 {"id": "mystere", "emoji": "🎁"}],
    "mystere": {"id": "mystere", "emoji": "❓", "nom": "Mystère"}
  })");
  EXPECT_EQ(j.emoji("carotte"), "🥕");
  EXPECT_EQ(j.emoji("oeuf"), "🍳");  // ingredient without emoji falls to the dish
  EXPECT_EQ(j.nom("oeuf"), "Œuf");
  EXPECT_EQ(j.emoji("pomme"), "•");
  EXPECT_EQ(j.nom("pomme"), "pomme");
  ASSERT_NE(j.plat("soupe"), nullptr);
  // Two recipes share the id soupe; the first listed wins.
  EXPECT_EQ(j.plat("soupe")->emoji, "🍲");
  ASSERT_NE(j.plat("mystere"), nullptr);
  // The recipe list also holds an entry with this id, yet the separate mystery dish answers.
  EXPECT_EQ(j.plat("mystere")->emoji, "❓");
  EXPECT_EQ(j.emoji("mystere"), "❓");
}

TEST(NuveloJeu, PlantsSortByGrowthTimeAbsentFirst) {
  NuveloJeu j = jeuVerifie(R"({"plantes": {"a": {"heures": 2}, "b": {}, "c": {"heures": 0.5}}})");
  auto p = j.plantesTriees();
  ASSERT_EQ(p.size(), 3u);
  // b has no hours and goes ahead of 0.5 and 2.
  EXPECT_EQ(p[0].first, "b");
  EXPECT_EQ(p[1].first, "c");
  EXPECT_EQ(p[2].first, "a");
}

}  // namespace
}  // namespace brim

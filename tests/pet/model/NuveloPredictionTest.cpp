/*
 * Runs predire on a decoded state, a gesture type with its JSON arguments, an optional catalogue
 * and a fixed clock, then compares the result with the expected state. The table holds the
 * gestures whose expected state contains no clock value; the second test computes the garden's end
 * times from the clock. Whole states are compared in the table, so a field changed by mistake
 * fails a case as surely as a wrong value.
 */
#include "pet/model/NuveloPrediction.h"

#include <gtest/gtest.h>

#include "support/Json.h"

namespace brim {
namespace {

using Json = nlohmann::json;

// value() throws on a text that does not decode, so a typo in a case fails the test.
NuveloEtat etat(const char* s) { return NuveloEtat::decodeText(std::string_view(s)).value(); }
NuveloJeu jeu(const char* s) { return NuveloJeu::decodeText(std::string_view(s)).value(); }

// In milliseconds: two hours of growth are checked below as 7'200'000 on top of it.
constexpr double kMaintenant = 1'700'000'000'000.0;

TEST(NuveloPrediction, GestureRules) {
  // The xp effect names no gauge and leaves no entry in stats, though gateau, which has only that
  // effect, still creates an empty stats object.
  const NuveloJeu catalogue = jeu(R"({
    "recettes": [{"id": "soupe", "effets": {"ventre": 20, "energie": -10, "xp": 5}, "soigne": true},
                 {"id": "gateau", "effets": {"xp": 5}}],
    "mystere": {"id": "mystere", "effets": {"ventre": -3}},
    "cru": {"pomme": {"ventre": 7, "calins": 1}},
    "plantes": {"carotte": {"heures": 2, "recolte": 3}}
  })");
  struct Case {
    const char* name;
    // A gauge missing here counts as 50, which is why a hug on {} gives 50 + 12 = 62. Results stay
    // within 0 and 100: 95 + 12 stops at 100, and energie 4 - 10 stops at 0.
    const char* avant;
    const char* type;
    // A null plat falls through to ingredient, and a null accessoire takes the accessory off.
    const char* extra;
    // Without a catalogue fixed amounts apply: a dish adds 35 to ventre (50 to 85), a raw
    // ingredient 5 (50 to 55), and a harvest yields 1. With it the listed values do: soupe gives
    // 50 + 20 = 70, and carotte harvests 3, so 1 becomes 4.
    bool avecJeu;
    const char* apres;
  };
  // Items used up leave the map instead of staying at zero. Cooking with oeuf twice and only one
  // in stock removes the entry and lets the second pass, while a list holding a non-string removes
  // nothing. A plot index that is negative, past the end or text leaves the garden as it was. Huge
  // counts saturate rather than wrap.
  const Case cases[] = {
      {"hug without gauges", "{}", "calin", "{}", false, R"({"stats": {"calins": 62}})"},
      {"hug caps at 100", R"({"stats": {"calins": 95}})", "calin", "{}", false, R"({"stats": {"calins": 100}})"},
      {"hug saturates on a huge gauge", R"({"stats": {"calins": 9223372036854775807}})", "calin", "{}", false,
       R"({"stats": {"calins": 100}})"},
      {"bath fills", R"({"stats": {"toilette": 3}})", "bain", "{}", false, R"({"stats": {"toilette": 100}})"},
      {"dish from the fridge", R"({"frigo": {"soupe": 1}, "malade": true, "stats": {"energie": 4}})", "nourrir",
       R"({"plat": "soupe"})", true, R"({"frigo": {}, "malade": false, "stats": {"ventre": 70, "energie": 0}})"},
      {"dish without fridge", "{}", "nourrir", R"({"plat": "soupe"})", false,
       R"({"frigo": {}, "stats": {"ventre": 85}})"},
      {"effect on no gauge still makes stats", "{}", "nourrir", R"({"plat": "gateau"})", true,
       R"({"frigo": {}, "stats": {}})"},
      {"mystery dish", R"({"frigo": {"mystere": 2}})", "nourrir", R"({"plat": "mystere"})", true,
       R"({"frigo": {"mystere": 1}, "stats": {"ventre": 47}})"},
      {"raw ingredient, no catalogue", R"({"inventaire": {"carotte": 2}})", "nourrir",
       R"({"ingredient": "carotte"})", false, R"({"inventaire": {"carotte": 1}, "stats": {"ventre": 55}})"},
      {"raw ingredient from the catalogue", R"({"inventaire": {"pomme": 1}})", "nourrir",
       R"({"ingredient": "pomme"})", true, R"({"inventaire": {}, "stats": {"ventre": 57, "calins": 51}})"},
      {"null dish falls to ingredient", "{}", "nourrir", R"({"plat": null, "ingredient": "x"})", false,
       R"({"inventaire": {}, "stats": {"ventre": 55}})"},
      {"feeding nothing", "{}", "nourrir", "{}", false, "{}"},
      {"sleep", R"({"humeur": "triste"})", "dodo", "{}", false, R"({"dort": true, "humeur": "dort"})"},
      {"wake from sleep", R"({"dort": true, "humeur": "dort"})", "reveil", "{}", false,
       R"({"dort": false, "humeur": "calme"})"},
      {"wake keeps another mood", R"({"humeur": "triste"})", "reveil", "{}", false,
       R"({"dort": false, "humeur": "triste"})"},
      {"shopping", "{}", "courses", "{}", false, R"({"coursesFaites": true})"},
      {"dress", "{}", "habiller", R"({"accessoire": "noeud"})", false, R"({"accessoire": "noeud"})"},
      {"undress", R"({"accessoire": "noeud"})", "habiller", R"({"accessoire": null})", false, "{}"},
      {"cook removes each listed item", R"({"inventaire": {"oeuf": 1, "farine": 3}})", "cuisiner",
       R"({"ingredients": ["oeuf", "oeuf", "farine"]})", false, R"({"inventaire": {"farine": 2}})"},
      {"cook with a wrong list", R"({"inventaire": {"oeuf": 1}})", "cuisiner", R"({"ingredients": ["oeuf", 3]})",
       false, R"({"inventaire": {"oeuf": 1}})"},
      {"plant out of range", R"({"potager": [null, null]})", "planter", R"({"case": 2, "plante": "carotte"})", true,
       R"({"potager": [null, null]})"},
      {"plant negative", R"({"potager": [null]})", "planter", R"({"case": -1, "plante": "carotte"})", true,
       R"({"potager": [null]})"},
      {"plant without a garden", "{}", "planter", R"({"case": 0, "plante": "carotte"})", true, "{}"},
      {"plant with a text index", R"({"potager": [null]})", "planter", R"({"case": "0", "plante": "carotte"})",
       true, R"({"potager": [null]})"},
      {"water past ripeness", R"({"potager": [{"plante": "c", "plantee": 1, "fin": 2}]})", "arroser",
       R"({"case": 0})", false, R"({"potager": [{"plante": "c", "plantee": 1, "fin": 2, "arrosee": true}]})"},
      {"water an empty plot", R"({"potager": [null]})", "arroser", R"({"case": 0})", false,
       R"({"potager": [null]})"},
      {"harvest", R"({"inventaire": {"carotte": 1}, "potager": [{"plante": "carotte", "prete": true}]})",
       "recolter", R"({"case": 0})", true, R"({"inventaire": {"carotte": 4}, "potager": [null]})"},
      {"harvest without catalogue", R"({"potager": [{"plante": "navet"}]})", "recolter", R"({"case": 0})", false,
       R"({"inventaire": {"navet": 1}, "potager": [null]})"},
      {"harvest saturates", R"({"inventaire": {"navet": 9223372036854775807}, "potager": [{"plante": "navet"}]})",
       "recolter", R"({"case": 0})", false, R"({"inventaire": {"navet": 9223372036854775807}, "potager": [null]})"},
      {"harvest an unplanted plot", R"({"potager": [{}]})", "recolter", R"({"case": 0})", false,
       R"({"potager": [{}]})"},
      {"read all", R"({"mots": [{"id": "a"}, {"id": "b", "lu": false}]})", "lu", R"({"tout": true})", false,
       R"({"mots": [{"id": "a", "lu": true}, {"id": "b", "lu": true}]})"},
      {"read without messages", "{}", "lu", "{}", false, "{}"},
      {"unknown type", R"({"xp": 3})", "danser", "{}", false, R"({"xp": 3})"},
      {"untouched fields stay", R"({"xp": 3, "etoiles": 2, "maintenant": 5, "journal": []})", "calin", "{}", false,
       R"({"xp": 3, "etoiles": 2, "maintenant": 5, "journal": [], "stats": {"calins": 62}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NuveloEtat avant = etat(c.avant);
    // predire must leave its input alone: avant is compared with this copy after the call.
    NuveloEtat copie = avant;
    NuveloEtat apres = NuveloPrediction::predire(avant, c.type, Json::parse(c.extra), c.avecJeu ? &catalogue : nullptr,
                                                 kMaintenant);
    EXPECT_EQ(apres, etat(c.apres));
    EXPECT_EQ(avant, copie);
  }
}

TEST(NuveloPrediction, GardenTimesFollowTheServiceClock) {
  const NuveloJeu catalogue = jeu(R"({"plantes": {"carotte": {"heures": 2}}})");
  NuveloEtat e = etat(R"({"potager": [null, null, null, {"plante": "x"}, null, null]})");
  auto plante = NuveloPrediction::predire(e, "planter", Json{{"case", 5}, {"plante", "carotte"}}, &catalogue, kMaintenant);
  ASSERT_TRUE((*plante.potager)[5].has_value());
  EXPECT_EQ(*(*plante.potager)[5], (NuveloEtat::Case{"carotte", kMaintenant, false, "iveth", false, kMaintenant + 7'200'000}));
  // Planting overwrites whatever the plot held.
  auto ecrase = NuveloPrediction::predire(e, "planter", Json{{"case", 3}, {"plante", "navet"}}, nullptr, kMaintenant);
  // With no catalogue to give the hours, growth takes one hour, 3'600'000 ms.
  EXPECT_EQ((*ecrase.potager)[3]->fin, kMaintenant + 3'600'000);

  NuveloEtat pousse;
  // Watering shortens what is left, not the whole growing time: of the 10'000 ms remaining, 35%
  // goes and 6'500 stay. Counted on the full 11'000 ms, 6'150 would be left. In the table above, a
  // fin already past does not move.
  pousse.potager = std::vector<std::optional<NuveloEtat::Case>>{
      NuveloEtat::Case{"carotte", kMaintenant - 1000, std::nullopt, std::nullopt, std::nullopt, kMaintenant + 10'000}};
  auto arrose = NuveloPrediction::predire(pousse, "arroser", Json{{"case", 0}}, nullptr, kMaintenant);
  EXPECT_DOUBLE_EQ(*(*arrose.potager)[0]->fin - kMaintenant, 6'500);
  EXPECT_EQ((*arrose.potager)[0]->arrosee, true);
}

}  // namespace
}  // namespace brim

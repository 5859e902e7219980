/*
 * Turns small JSON texts into a NuveloEtat and checks what comes out, then does the same with the
 * limits of the NuveloJson parser underneath. The tables splice or pass raw JSON and look first at
 * whether the decode gives a value at all, because one bad member makes the whole state fail
 * rather than just that member. One large text then checks that keys land in their own fields, and
 * the equality test fixes which differences between two decoded states count. The tests share no
 * state, so they can run in any order.
 */
#include "pet/model/NuveloEtat.h"
#include "pet/model/NuveloJson.h"

#include <gtest/gtest.h>

#include <string>

namespace brim {
namespace {

TEST(NuveloEtat, IntegerFieldAcceptsOnlyWholeNumbersWithinRange) {
  struct Case {
    const char* name;
    // Raw JSON text, not a C++ value: the quotes in "\"42\"" belong to it and make the member a
    // JSON string, while 42 without them is a number.
    const char* value;
    std::optional<std::int64_t> ventre;  // nullopt: the whole state fails
  };
  // What counts is the number, not its spelling: 42, 42.0 and 4.2e1 all give 42, while 42.5 has no
  // integer value. The int64 rows sit on both sides of each bound, so a decoder that wraps, clamps
  // or rounds through a double is caught: 9223372036854775807 must survive exactly and
  // 9223372036854775808 must fail.
  const Case cases[] = {
      {"plain", "42", 42},
      {"whole with a point", "42.0", 42},
      {"exponent", "4.2e1", 42},
      {"negative", "-3", -3},
      {"fraction", "42.5", std::nullopt},
      {"beyond int64 as float", "1e19", std::nullopt},
      {"int64 max", "9223372036854775807", INT64_MAX},
      {"int64 min", "-9223372036854775808", INT64_MIN},
      {"just past int64 max", "9223372036854775808", std::nullopt},
      {"just past int64 min", "-9223372036854775809", std::nullopt},
      {"far past int64 min", "-92233720368547758090", std::nullopt},
      {"flag", "true", std::nullopt},
      {"string", "\"42\"", std::nullopt},
      {"object", "{}", std::nullopt},
      {"array", "[42]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For the "fraction" row the text becomes {"stats": {"ventre": 42.5}}. This goes through the
    // std::string argument; the tests below pass a string_view.
    auto etat = NuveloEtat::decodeText(std::string(R"({"stats": {"ventre": )") + c.value + "}}");
    // The failure is expected from the decode itself, not as an empty ventre inside a state that
    // otherwise succeeded.
    if (!c.ventre) {
      EXPECT_FALSE(etat.has_value());
      continue;
    }
    ASSERT_TRUE(etat.has_value());
    ASSERT_TRUE(etat->stats.has_value());
    EXPECT_EQ(etat->stats->ventre, c.ventre);
    // A key that is not in the text stays empty instead of becoming 0, so callers can tell unknown
    // from zero.
    EXPECT_FALSE(etat->stats->calins.has_value());
  }
}

TEST(NuveloEtat, WholeStateFailsOnAnyWrongTypeOrNullInsideAList) {
  struct Case {
    const char* name;
    const char* json;
    // Only success or failure is compared here; the decoded values are checked in the next test.
    bool decodes;
  };
  // Null is accepted for the stats member and for a garden plot, but refused as a list entry in
  // journal or recettes, as a map value and as a message id. Unknown keys are skipped whatever
  // they hold, and a message needs its id even though its other members may be left out.
  const Case cases[] = {
      {"empty object", "{}", true},
      {"null in journal", R"({"journal": [null]})", false},
      {"null plots in the garden", R"({"potager": [null, {"plante": "carotte"}, null]})", true},
      {"message without id", R"({"mots": [{"texte": "coucou"}]})", false},
      {"message with numeric id", R"({"mots": [{"id": 12}]})", false},
      {"message with null id", R"({"mots": [{"id": null, "texte": "x"}]})", false},
      {"message with id", R"({"mots": [{"id": "m1"}]})", true},
      {"null stats", R"({"stats": null})", true},
      {"stats as array", R"({"stats": []})", false},
      {"sick as number", R"({"malade": 1})", false},
      {"mood as number", R"({"humeur": 3})", false},
      {"null inside a map", R"({"inventaire": {"oeuf": null}})", false},
      {"fraction inside a map", R"({"frigo": {"soupe": 1.5}})", false},
      {"empty map", R"({"inventaire": {}})", true},
      {"null inside recipes", R"({"recettes": ["a", null]})", false},
      {"number inside accessories", R"({"accessoires": [3]})", false},
      {"wrong type deep inside", R"({"niveau": {"suivant": {"xp": "10"}}})", false},
      {"wrong type in a plot", R"({"potager": [{"arrosee": "oui"}]})", false},
      {"unknown keys at every level", R"({"x": 1, "stats": {"y": [null]}, "niveau": {"z": {}}})", true},
      {"time as string", R"({"maintenant": "1700000000000"})", false},
      {"null instead of an object", "null", false},
      {"array instead of an object", "[]", false},
      {"string instead of an object", "\"etat\"", false},
      {"trailing bytes", "{} x", false},
      {"invalid UTF-8", "{\"humeur\": \"\xff\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NuveloEtat::decodeText(std::string_view(c.json)).has_value(), c.decodes);
  }
}

// The values differ between neighbouring fields of the same type, such as 1, 2, 3, 4 in the stats,
// so two swapped keys would show up as a mismatch.
TEST(NuveloEtat, DecodesEveryFieldUnderItsKey) {
  auto etat = NuveloEtat::decodeText(std::string_view(R"({
    "stats": {"ventre": 1, "calins": 2, "toilette": 3, "energie": 4},
    "humeur": "heureux", "malade": true, "dort": false, "xp": 120,
    "niveau": {"n": 3, "nom": "P3", "xp": 100, "suivant": {"nom": "P4", "xp": 200}},
    "etoiles": 7, "inventaire": {"oeuf": 2}, "frigo": {"soupe": 1},
    "potager": [null, {"plante": "carotte", "plantee": 1000, "arrosee": true, "par": "iveth", "prete": false, "fin": 5000.5}],
    "recettes": ["soupe"], "accessoire": "noeud", "accessoires": ["noeud", "lunettes"],
    "coursesFaites": true,
    "journal": [{"quand": 1, "qui": "iveth", "emoji": "🛁", "texte": "Bain", "type": "bain", "detail": "d"}],
    "mots": [{"id": "m1", "quand": 2, "texte": "Coucou ❤️", "lu": false}],
    "maintenant": 1700000000000
  })"));
  ASSERT_TRUE(etat.has_value());
  // Built by hand in member order, so reordering the members of these structs changes what the
  // brace lists below mean.
  NuveloEtat want;
  want.stats = NuveloEtat::Stats{1, 2, 3, 4};
  want.humeur = "heureux";
  want.malade = true;
  want.dort = false;
  want.xp = 120;
  want.niveau = NuveloEtat::Niveau{3, "P3", 100, NuveloEtat::Suivant{"P4", 200}};
  want.etoiles = 7;
  want.inventaire = NuveloEtat::Table{{"oeuf", 2}};
  want.frigo = NuveloEtat::Table{{"soupe", 1}};
  // The empty plot keeps its place in the list: the carrot stays at index 1, which matters because
  // gestures name a plot by its index.
  want.potager = std::vector<std::optional<NuveloEtat::Case>>{
      std::nullopt, NuveloEtat::Case{"carotte", 1000.0, true, "iveth", false, 5000.5}};
  want.recettes = std::vector<std::string>{"soupe"};
  want.accessoire = "noeud";
  want.accessoires = std::vector<std::string>{"noeud", "lunettes"};
  want.coursesFaites = true;
  want.journal = std::vector<NuveloEtat::Evenement>{{1.0, "iveth", "🛁", "Bain", "bain", "d"}};
  want.mots = std::vector<NuveloEtat::Mot>{{"m1", 2.0, "Coucou ❤️", false}};
  want.maintenant = 1700000000000.0;
  EXPECT_EQ(*etat, want);
}

TEST(NuveloEtat, EqualityTakesEveryFieldAndAbsenceIntoAccount) {
  // value() throws when the decode fails, so a typing error in one of these texts fails the test
  // instead of comparing two empty results.
  auto d = [](const char* s) { return NuveloEtat::decodeText(std::string_view(s)).value(); };
  EXPECT_EQ(d("{}"), d(R"({"inconnu": 1})"));
  // An empty list or an empty object is not the same as a missing one; the next line checks this
  // for stats.
  EXPECT_NE(d("{}"), d(R"({"recettes": []})"));
  EXPECT_NE(d("{}"), d(R"({"stats": {}})"));
  // Maps compare by content, so the order of keys in the text has no influence.
  EXPECT_EQ(d(R"({"inventaire": {"a": 1, "b": 2}})"), d(R"({"inventaire": {"b": 2, "a": 1}})"));
  EXPECT_NE(d(R"({"maintenant": 1})"), d(R"({"maintenant": 2})"));
  EXPECT_EQ(d(R"({"maintenant": 2})"), d(R"({"maintenant": 2.0})"));
  // An empty plot and a plot whose members are all missing are different states.
  EXPECT_NE(d(R"({"potager": [null]})"), d(R"({"potager": [{}]})"));
}

TEST(NuveloJson, RefusesOversizedAndDeeplyNestedDocuments) {
  // One bracket more than the limit must fail, and exactly the limit, built below, must pass. An
  // off-by-one error in either direction is therefore noticed.
  std::string deep(NuveloJson::kMaxDepth + 1, '[');
  deep += std::string(NuveloJson::kMaxDepth + 1, ']');
  EXPECT_FALSE(NuveloJson::parse(deep).has_value());
  std::string ok(NuveloJson::kMaxDepth, '[');
  ok += std::string(NuveloJson::kMaxDepth, ']');
  EXPECT_TRUE(NuveloJson::parse(ok).has_value());
  // A deep tree hidden in an unknown member still fails the state.
  std::string etat = R"({"x": )" + deep + "}";
  EXPECT_FALSE(NuveloEtat::decodeText(std::string_view(etat)).has_value());

  // The text value alone has kMaxBytes letters; the key, quotes and braces add 14 bytes and take
  // the document over the limit.
  std::string big = R"({"humeur": ")" + std::string(NuveloJson::kMaxBytes, 'a') + "\"}";
  EXPECT_FALSE(NuveloJson::parse(big).has_value());
  EXPECT_FALSE(NuveloJson::parse("").has_value());
  // A bare number is valid JSON, but the parser wants a container at the top; the bracket text
  // above shows that an array is accepted there.
  EXPECT_FALSE(NuveloJson::parse("42").has_value());
  EXPECT_FALSE(NuveloJson::parse("{/*c*/}").has_value());
}

}  // namespace
}  // namespace brim

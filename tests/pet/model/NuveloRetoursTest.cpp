// Scenes, sparkles, result sentences and notices: the texts are checked
// byte for byte.
#include "pet/model/NuveloNotices.h"
#include "pet/model/NuveloPhrase.h"
#include "pet/model/NuveloScene.h"

#include <gtest/gtest.h>

#include "support/Json.h"

namespace brim {
namespace {

using Json = nlohmann::json;

NuveloJeu jeuLu(const char* s) { return NuveloJeu::decodeText(std::string_view(s)).value(); }

// A fixed start time, so that scenes can be checked to carry exactly the time passed in.
const WallTime kDebut = WallTime{} + std::chrono::seconds(1'700'000'000);

TEST(NuveloScene, TablesMapOnlyFourGestureTypes) {
  EXPECT_EQ(NuveloScene::genres().size(), 4u);
  EXPECT_EQ(NuveloScene::genres().at("cuisiner"), SceneKind::cuisine);
  EXPECT_EQ(NuveloScene::genres().at("nourrir"), SceneKind::repas);
  EXPECT_DOUBLE_EQ(NuveloScene::durees().at("courses").count(), 6.4);
  EXPECT_DOUBLE_EQ(NuveloScene::durees().at("bain").count(), 6.8);
  EXPECT_DOUBLE_EQ(NuveloScene::durees().at("cuisiner").count(), 6.2);
  EXPECT_DOUBLE_EQ(NuveloScene::durees().at("nourrir").count(), 4.4);
  // These gestures get no scene, so a caller of pour has to handle an empty optional.
  for (const char* t : {"calin", "dodo", "reveil", "habiller", "planter", "arroser", "recolter", "lu"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(NuveloScene::pour(t, Json::object(), nullptr, kDebut).has_value());
  }
}

TEST(NuveloScene, SceneContents) {
  // Recipe c is p plus an egg. With oeuf given twice neither fits, since ingredient counts must be
  // equal, and the result falls back to 🫕.
  const NuveloJeu catalogue = jeuLu(R"({
    "ingredients": {"farine": {"emoji": "🌾"}, "oeuf": {"emoji": "🥚"}},
    "recettes": [{"id": "p", "ingredients": {"farine": 1}, "emoji": "🍞"},
                 {"id": "c", "ingredients": {"farine": 1, "oeuf": 1}, "emoji": "🥣"},
                 {"id": "s", "emoji": "🍲"}],
    "mystere": {"id": "mystere", "emoji": "❓"}
  })");
  struct Case {
    const char* name;
    const char* type;
    const char* extra;
    // False passes a null catalogue; the scene then shows one fixed emoji, 🥕 for cooking and 🥞 for
    // feeding, in place of the ingredients given.
    bool avecJeu;
    // A null plat gives an empty list even with an ingredient beside it, whereas the prediction
    // falls through to the ingredient in that case.
    std::vector<std::string> emojis;
    std::optional<std::string> resultat;
  };
  const Case cases[] = {
      {"cooking a known recipe", "cuisiner", R"({"ingredients": ["farine", "oeuf"]})", true, {"🌾", "🥚"}, "🥣"},
      {"counts must match", "cuisiner", R"({"ingredients": ["farine", "oeuf", "oeuf"]})", true,
       {"🌾", "🥚", "🥚"}, "🫕"},
      {"cooking without catalogue", "cuisiner", R"({"ingredients": ["farine"]})", false, {"🥕"}, "🫕"},
      {"cooking without list", "cuisiner", "{}", true, {}, "🫕"},
      {"feeding a dish", "nourrir", R"({"plat": "mystere"})", true, {"❓"}, std::nullopt},
      {"feeding without catalogue", "nourrir", R"({"ingredient": "oeuf"})", false, {"🥞"}, std::nullopt},
      {"null dish shows nothing", "nourrir", R"({"plat": null, "ingredient": "oeuf"})", true, {}, std::nullopt},
      {"bath", "bain", "{}", true, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = NuveloScene::pour(c.type, Json::parse(c.extra), c.avecJeu ? &catalogue : nullptr, kDebut);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->nom, c.type);
    EXPECT_EQ(s->debut, kDebut);
    EXPECT_EQ(s->emojis, c.emojis);
    EXPECT_EQ(s->resultat, c.resultat);
  }
}

TEST(NuveloEclat, BurstEmojis) {
  struct Case {
    const char* type;
    const char* emoji;
  };
  // The heart and the sun are written as escapes because they end in U+FE0F, an invisible selector
  // that asks for the emoji form and counts in a byte comparison. danser is no known gesture and
  // gets the default ✨.
  const Case cases[] = {
      {"calin", "\u2764\uFE0F"}, {"bain", "🫧"},    {"nourrir", "✨"}, {"courses", "🥕"},
      {"cuisiner", "✨"},         {"planter", "🌱"}, {"arroser", "💧"}, {"recolter", "🌟"},
      {"dodo", "💤"},             {"reveil", "\u2600\uFE0F"}, {"habiller", "✨"}, {"danser", "✨"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(NuveloEclat::emojiFor(c.type), c.emoji);
  }
  EXPECT_EQ(NuveloEclat{}, (NuveloEclat{"✨", 0}));
}

TEST(NuveloPhrase, Sentences) {
  const NuveloJeu catalogue = jeuLu(R"({
    "ingredients": {"carotte": {"emoji": "🥕"}, "oeuf": {"emoji": "🥚"}},
    "recettes": [{"id": "soupe", "emoji": "🍲", "nom": "Soupe"}]
  })");
  struct Case {
    const char* name;
    const char* type;
    const char* resultat;
    bool avecJeu;
    // Empty when there is nothing to say, as for lu or for cooking whose result names no plat.
    std::optional<std::string> phrase;
  };
  // A named level comes before the gesture's own sentence; without a nom it is ignored. Basket
  // counts are drawn as one to six emoji: 12 eggs show as six, 0 and -2 as one, and an item whose
  // count is text is skipped. A cure wins over the mystery outcome, which is good at 0 and odd at
  // -1. nouvelle has to be true itself, since 1 does not add the new-recipe ending.
  const Case cases[] = {
      {"level wins over the type", "bain", R"({"niveau": {"nom": "P4", "n": 4}})", true, "🎓 Nuvelo passe P4 !"},
      {"level without a name", "bain", R"({"niveau": {"n": 4}})", true, "🛁 Tout propre !"},
      {"basket", "courses", R"({"panier": {"carotte": 2, "oeuf": 12}})", true, "🛒 Panier : 🥕🥕 🥚🥚🥚🥚🥚🥚"},
      {"basket with zero and negative", "courses", R"({"panier": {"carotte": 0, "oeuf": -2, "x": "3"}})", true,
       "🛒 Panier : 🥕 🥚"},
      {"basket without catalogue", "courses", R"({"panier": {"carotte": 1}})", false, "🛒 Panier : •"},
      {"no basket", "courses", "{}", true, "🛒 Panier : "},
      {"cooking without dish", "cuisiner", "{}", true, std::nullopt},
      {"mystery dish", "cuisiner", R"({"plat": "mystere"})", true, "❓ Un plat mystère… on verra bien"},
      {"unknown dish", "cuisiner", R"({"plat": "tarte"})", true, "🍽️ tarte"},
      {"new recipe", "cuisiner", R"({"plat": "soupe", "nouvelle": true})", true, "🍲 Soupe · nouvelle recette ✨"},
      {"known recipe", "cuisiner", R"({"plat": "soupe", "nouvelle": 1})", true, "🍲 Soupe"},
      {"harvest", "recolter", R"({"recolte": {"carotte": 3}})", true, "Récolte : 🥕🥕🥕"},
      {"cured", "nourrir", R"({"gueri": true, "mystere": -1})", true, "💚 Guéri ! Merci docteur"},
      {"odd mystery", "nourrir", R"({"mystere": -1})", true, "Hmm… c'était spécial 😅"},
      {"good mystery", "nourrir", R"({"mystere": 0})", true, "Miam… étonnamment bon 😋"},
      {"mystery as text", "nourrir", R"({"mystere": "0"})", true, "Miam ! 😋"},
      {"hug", "calin", "{}", true, "🤗 Câlin donné"},
      {"plant", "planter", "{}", true, "🌱 C'est planté"},
      {"water", "arroser", "{}", true, "💧 Ça poussera plus vite"},
      {"sleep", "dodo", "{}", true, "💤 Bonne nuit Nuvelo"},
      {"wake", "reveil", "{}", true, "\u2600\uFE0F Debout !"},
      {"dress", "habiller", "{}", true, "✨ Trop beau"},
      {"read", "lu", "{}", true, std::nullopt},
      {"result not an object", "calin", "[1]", true, "🤗 Câlin donné"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NuveloPhrase::phrase(c.type, Json::parse(c.resultat), c.avecJeu ? &catalogue : nullptr), c.phrase);
  }
  // Guards the literal used in the table: the plate must keep its trailing U+FE0F, which can be
  // lost without a clear visible change.
  EXPECT_EQ(std::string("🍽️"), "\U0001F37D\uFE0F");
}

NuveloEtat etatLu(const char* s) { return NuveloEtat::decodeText(std::string_view(s)).value(); }

// Seven of the eight messages are unread. The first five in the list give notices in reverse, from
// cinq to un, and 3 has no text, so its body is empty. 6 and 7 exceed the limit but are still
// remembered, so a later call does not announce them. 8 is already read and is neither announced
// nor stored.
TEST(NuveloNotices, MessagesAreAnnouncedOnceFiveAtMostOldestFirst) {
  auto e = etatLu(R"({"mots": [{"id": "1", "texte": "un"}, {"id": "2", "texte": "deux"}, {"id": "3"},
    {"id": "4", "texte": "quatre"}, {"id": "5", "texte": "cinq"}, {"id": "6"}, {"id": "7"},
    {"id": "8", "lu": true}]})");
  auto a = NuveloNotices::annoncer(e, {}, "Solvie");
  std::vector<NuveloNotices::Notice> want = {
      {"💌 Solvie", "cinq"}, {"💌 Solvie", "quatre"}, {"💌 Solvie", ""}, {"💌 Solvie", "deux"}, {"💌 Solvie", "un"}};
  EXPECT_EQ(a.notices, want);
  EXPECT_TRUE(a.motsEcrits);
  EXPECT_EQ(a.memoire.motsVus, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  // First run: the cold flag is stored without a notice.
  EXPECT_EQ(a.memoire.malade, false);

  auto encore = NuveloNotices::annoncer(e, a.memoire, "Solvie");
  EXPECT_TRUE(encore.notices.empty());
  EXPECT_FALSE(encore.motsEcrits);

  // A message leaving the state while another arrives is forgotten.
  auto suite = NuveloNotices::annoncer(etatLu(R"({"mots": [{"id": "9", "texte": "neuf"}, {"id": "2"}]})"), a.memoire, "Iveth");
  // 2 was seen before, so only 9 is announced, under the name given in this call.
  EXPECT_EQ(suite.notices, (std::vector<NuveloNotices::Notice>{{"💌 Iveth", "neuf"}}));
  // Only ids present in this state survive: 1 and 3 to 7 are gone. The ids come out as 2, 9
  // although the state lists 9 first.
  EXPECT_EQ(suite.memoire.motsVus, (std::vector<std::string>{"2", "9"}));
}

TEST(NuveloNotices, ColdOnsetAndLevelRise) {
  const NuveloNotices::Notice rhume{"Nuvelo", "Nuvelo a attrapé un rhume 🤧 Une soupe ou une tisane ?"};
  struct Case {
    const char* name;
    // Members in order: seen messages, cold flag, level. An unset flag or level means not yet
    // observed, and its first observation is stored without a notice.
    NuveloNotices::Memoire avant;
    const char* etat;
    std::vector<NuveloNotices::Notice> notices;
    std::optional<bool> malade;
    std::optional<std::int64_t> niveau;
  };
  // Notices follow changes, not values: a cold is announced when false turns to true, a level when
  // it rises from a known one, such as 3 to 4. A drop to 3 is stored, so the next comparison
  // starts from 3. An absent malade is stored as false, but a level without a number leaves the
  // remembered 4 alone, and its name makes no notice.
  const Case cases[] = {
      {"cold onset", {std::nullopt, false, std::nullopt}, R"({"malade": true})", {rhume}, true, std::nullopt},
      {"still ill", {std::nullopt, true, std::nullopt}, R"({"malade": true})", {}, true, std::nullopt},
      {"ill on first sight", {}, R"({"malade": true})", {}, true, std::nullopt},
      {"absent counts as healthy", {std::nullopt, true, std::nullopt}, "{}", {}, false, std::nullopt},
      {"level rise", {std::nullopt, false, 3}, R"({"niveau": {"n": 4, "nom": "P4"}})",
       {{"Nuvelo", "🎓 Nuvelo passe P4 !"}}, false, 4},
      {"level rise without name", {std::nullopt, false, 3}, R"({"niveau": {"n": 5}})",
       {{"Nuvelo", "🎓 Nuvelo passe au niveau suivant !"}}, false, 5},
      {"same level", {std::nullopt, false, 4}, R"({"niveau": {"n": 4}})", {}, false, 4},
      {"level drop is stored", {std::nullopt, false, 4}, R"({"niveau": {"n": 3}})", {}, false, 3},
      {"first level seen", {std::nullopt, false, std::nullopt}, R"({"niveau": {"n": 5}})", {}, false, 5},
      {"no level number keeps memory", {std::nullopt, false, 4}, R"({"niveau": {"nom": "P9"}})", {}, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = NuveloNotices::annoncer(etatLu(c.etat), c.avant, "Solvie");
    EXPECT_EQ(a.notices, c.notices);
    EXPECT_EQ(a.memoire.malade, c.malade);
    EXPECT_EQ(a.memoire.niveau, c.niveau);
  }
}

}  // namespace
}  // namespace brim

// What the panel's sections show, as tables of cases over the pure
// functions the views are built from.
#include "pet/panel/Appui.h"
#include "pet/panel/Gerbe.h"
#include "pet/panel/NuveloPanneau.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brim {
namespace {

using Json = nlohmann::json;
using P = NuveloPanneau;
// Used as an XP value and as a threshold, where adding one or taking a difference would no longer
// fit in a signed 64-bit integer.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A state that does not decode records a non-fatal failure with its JSON text, then yields a
// default state so that the table being built can still finish. The text matters because the
// tables are initialised before any row's trace is in scope.
NuveloEtat etat(const char* json) {
  auto e = NuveloEtat::decode(Json::parse(json));
  EXPECT_TRUE(e.has_value()) << json;
  return e.value_or(NuveloEtat{});
}
// Fails the same way as etat. Tables keep the address of the result, so callers store it in a
// local that outlives the loop over the rows.
NuveloJeu jeu(const char* json) {
  auto j = NuveloJeu::decode(Json::parse(json));
  EXPECT_TRUE(j.has_value()) << json;
  return j.value_or(NuveloJeu{});
}

// The expected fraction is (xp - level threshold) / (next threshold - level threshold), held
// within 0 and 1. Without a level or a next level the bar is full.
TEST(NuveloPanneauValeurs, ExperienceFractionAndTooltip) {
  struct Case {
    const char* name;
    NuveloEtat e;
    double fraction;
    // The tooltip shows the raw numbers even where the fraction is clamped: 90 XP towards 50 fills
    // the bar but still reads 90 / 50.
    std::string bulle;
  };
  // The next level has no threshold, so the fraction aims one above a level that already sits at
  // the largest integer. That target does not fit in 64 bits; the expected fraction is still 0.
  NuveloEtat pres;
  pres.xp = kMax;
  pres.niveau = NuveloEtat::Niveau{std::nullopt, "Max", kMax, NuveloEtat::Suivant{"Au-delà", std::nullopt}};
  // From the smallest to the largest integer the span is 2^64 - 1, twice what a signed difference
  // can hold. The pet stands at the top of it, so the fraction must come out as 1 and not
  // negative.
  NuveloEtat basMin;
  basMin.xp = kMax;
  basMin.niveau = NuveloEtat::Niveau{std::nullopt, "Min", std::numeric_limits<std::int64_t>::min(), NuveloEtat::Suivant{"Haut", kMax}};
  // With equal thresholds the span is 0 and is replaced by 1: (21 - 20) / 1 = 1. A next level
  // without XP is aimed at 21 from 20 for the fraction, while the tooltip prints the absent
  // threshold as 0.
  const Case cases[] = {
      {"no level", etat(R"({"xp": 35})"), 1, "Niveau maximum"},
      {"no next level", etat(R"({"xp": 35, "niveau": {"nom": "P4", "xp": 20}})"), 1, "Niveau maximum"},
      {"35 of 0 to 50", etat(R"({"xp": 35, "niveau": {"xp": 0, "suivant": {"nom": "X", "xp": 50}}})"), 0.7, "35 / 50 XP → X"},
      {"at the threshold", etat(R"({"xp": 20, "niveau": {"xp": 20, "suivant": {"nom": "X", "xp": 50}}})"), 0,
       "20 / 50 XP → X"},
      {"below the threshold", etat(R"({"xp": 5, "niveau": {"xp": 20, "suivant": {"xp": 50}}})"), 0, "5 / 50 XP → "},
      {"above the next threshold", etat(R"({"xp": 90, "niveau": {"xp": 20, "suivant": {"xp": 50}}})"), 1,
       "90 / 50 XP → "},
      {"equal thresholds divide by one", etat(R"({"xp": 21, "niveau": {"xp": 20, "suivant": {"xp": 20}}})"), 1,
       "21 / 20 XP → "},
      {"next level without xp aims one above", etat(R"({"xp": 20, "niveau": {"xp": 20, "suivant": {"nom": "Y"}}})"), 0,
       "20 / 0 XP → Y"},
      {"no xp counts 0", etat(R"({"niveau": {"xp": 0, "suivant": {"xp": 10}}})"), 0, "0 / 10 XP → "},
      {"near INT64_MAX", pres, 0, std::to_string(kMax) + " / 0 XP → Au-delà"},
      {"full 64-bit span", basMin, 1, std::to_string(kMax) + " / " + std::to_string(kMax) + " XP → Haut"},
  };
  for (const Case& c : cases) {
    // Every row runs through the same expectations, so the row's name in the trace is what tells
    // which one failed.
    SCOPED_TRACE(c.name);
    const double f = P::xpFraction(c.e);
    EXPECT_TRUE(std::isfinite(f));
    EXPECT_NEAR(f, c.fraction, 1e-9);
    EXPECT_EQ(P::xpBulle(c.e), c.bulle);
  }
}

TEST(NuveloPanneauValeurs, GaugeColoursFillsAndDirtyLook) {
  const ui::Color rouge = ui::Color::rgb(1.0, 0.45, 0.4), orange = ui::Color::rgb(1.0, 0.75, 0.35),
                  blanc = ui::Color::white(0.85);
  struct Case {
    std::optional<std::int64_t> v;
    ui::Color couleur;
    double part;
  };
  // Each colour boundary is tried on both sides: red up to 19, orange from 20 to 39, white from
  // 40. The filled part is the value over 100 held within 0 and 1, so 150 fills the gauge and -5
  // empties it. An absent value looks like an empty red gauge.
  const Case cases[] = {{std::nullopt, rouge, 0}, {19, rouge, 0.19}, {20, orange, 0.2}, {39, orange, 0.39},
                        {40, blanc, 0.4},         {150, blanc, 1},   {-5, rouge, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v ? std::to_string(*c.v) : "absent");
    EXPECT_EQ(P::jaugeCouleur(c.v), c.couleur);
    EXPECT_DOUBLE_EQ(P::jaugePart(c.v), c.part);
  }
  // The dirty look starts below 20, like the red gauge, but a missing toilette value counts as not
  // dirty although its gauge would be red. A state that knows nothing must not show a dirty pet.
  EXPECT_TRUE(P::sale(etat(R"({"stats": {"toilette": 19}})")));
  EXPECT_FALSE(P::sale(etat(R"({"stats": {"toilette": 20}})")));
  EXPECT_FALSE(P::sale(etat(R"({"stats": {}})")));
  EXPECT_FALSE(P::sale(etat(R"({})")));
}

// The limit is strict: 19 is low and 20 is not. An unknown battery is not low, and the second
// field of BatteryInfo does not lift the warning, as 5 with true still counts.
TEST(NuveloPanneauValeurs, LowBatteryBelowTwenty) {
  EXPECT_TRUE(P::lowBat(BatteryInfo{19, false}));
  EXPECT_FALSE(P::lowBat(BatteryInfo{20, false}));
  EXPECT_FALSE(P::lowBat(std::nullopt));
  EXPECT_TRUE(P::lowBat(BatteryInfo{5, true}));
}

TEST(NuveloPanneauValeurs, TilesByAsleepAndDone) {
  struct Case {
    bool endormi, faites;
    // These lists are read by tile position without a size check, so a row needs one entry for
    // every tile that tuiles returns, in the same order.
    std::vector<std::string> titres, gestes;
    std::vector<bool> off;
    bool vedetteCourses;
    std::string emojiDodo;
  };
  // The two flags act on separate tiles. Asleep turns off tiles 1 and 2 and makes tile 4 the
  // waking one; done turns off tile 3, renames it and removes its highlight. The last row checks
  // that both sets of changes add up.
  const Case cases[] = {
      {false, false, {"Câlin", "Bain", "Nourrir", "Faire les courses", "Coucher", "Habiller"},
       {"calin", "bain", "", "courses", "dodo", ""}, {false, false, false, false, false, false}, true, "💤"},
      {true, false, {"Câlin", "Bain", "Nourrir", "Faire les courses", "Réveiller", "Habiller"},
       {"calin", "bain", "", "courses", "reveil", ""}, {false, true, true, false, false, false}, true, "☀️"},
      {false, true, {"Câlin", "Bain", "Nourrir", "Courses faites", "Coucher", "Habiller"},
       {"calin", "bain", "", "courses", "dodo", ""}, {false, false, false, true, false, false}, false, "💤"},
      {true, true, {"Câlin", "Bain", "Nourrir", "Courses faites", "Réveiller", "Habiller"},
       {"calin", "bain", "", "courses", "reveil", ""}, {false, true, true, true, false, false}, false, "☀️"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("asleep ") + (c.endormi ? "yes" : "no") + ", done " + (c.faites ? "yes" : "no"));
    auto t = P::tuiles(c.endormi, c.faites);
    for (std::size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(t[i].titre, c.titres[i]);
      EXPECT_EQ(t[i].geste, c.gestes[i]);
      EXPECT_EQ(t[i].off, c.off[i]);
    }
    EXPECT_EQ(t[3].vedette, c.vedetteCourses);
    EXPECT_EQ(t[4].emoji, c.emojiDodo);
    // The burst of tile 4 uses the same emoji as its face, so the two must change together when
    // the pet falls asleep or wakes.
    EXPECT_EQ(t[4].gerbe, c.emojiDodo);
    // Burst keys: fixed for the two tiles whose title changes.
    EXPECT_EQ(t[0].cleTir(), "Câlin");
    EXPECT_EQ(t[1].cleTir(), "Bain");
    EXPECT_EQ(t[3].cleTir(), "courses");
    EXPECT_EQ(t[4].cleTir(), "dodo");
    // Tiles 2 and 5 carry an empty gesture: they open a choice instead of acting at once, so they
    // have no burst of their own.
    EXPECT_FALSE(t[2].gerbe);
    EXPECT_FALSE(t[5].gerbe);
    EXPECT_EQ(t[2].ouvre, P::Choix::nourrir);
    EXPECT_EQ(t[5].ouvre, P::Choix::habiller);
  }
}

TEST(NuveloPanneauValeurs, FeedListsDishesFirstThenRawByIdWithCounts) {
  const NuveloJeu j = jeu(R"({"ingredients": {"carotte": {"nom": "Carotte", "emoji": "🥕"}, "pomme": {"nom": "Pomme", "emoji": "🍎"}},
    "recettes": [{"id": "soupe", "nom": "Soupe", "emoji": "🍲"}], "cru": {"carotte": {}, "pomme": {}}})");
  // Only positive stock may be listed, which drops a, c and zeste. Farine is in stock too, but the
  // catalogue does not list it under cru, so it cannot be eaten raw.
  const NuveloEtat e = etat(R"({"frigo": {"soupe": 2, "b": 1, "a": 0, "c": -1},
    "inventaire": {"pomme": 1, "carotte": 3, "farine": 5, "zeste": 0}})");
  struct Case {
    const char* name;
    const NuveloJeu* jeu;
    std::vector<std::string> labels;
    std::vector<std::string> fois;
    std::vector<Json> extras;
  };
  // Dishes are ordered by id, not by label, so b precedes soupe. A count of 1 shows no multiplier.
  // A dish unknown to the catalogue falls back to a bullet and its id; with no catalogue at all,
  // dishes get a plate emoji and no raw ingredient is offered.
  const Case cases[] = {
      {"with a catalogue", &j, {"• b", "🍲 Soupe", "🥕 Carotte", "🍎 Pomme"}, {"", "×2", "×3", ""},
       {{{"plat", "b"}}, {{"plat", "soupe"}}, {{"ingredient", "carotte"}}, {{"ingredient", "pomme"}}}},
      {"without a catalogue", nullptr, {"🍽️ b", "🍽️ soupe"}, {"", "×2"}, {{{"plat", "b"}}, {{"plat", "soupe"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto puces = P::aManger(e, c.jeu);
    // Asserted rather than expected, because the loop indexes the expected lists by the positions
    // of the result.
    ASSERT_EQ(puces.size(), c.labels.size());
    for (std::size_t i = 0; i < puces.size(); ++i) {
      EXPECT_EQ(puces[i].label, c.labels[i]);
      EXPECT_EQ(P::fois(puces[i].n), c.fois[i]);
      EXPECT_EQ(puces[i].geste, "nourrir");
      EXPECT_EQ(puces[i].extra, c.extras[i]);
      // Only dishes are emphasised; raw ingredients, whose extra holds an ingredient key, are not.
      EXPECT_EQ(puces[i].fort, c.extras[i].contains("plat"));
    }
  }
  EXPECT_TRUE(P::aManger(etat("{}"), &j).empty());
}

TEST(NuveloPanneauValeurs, WardrobeLabelsChosenAndLocked) {
  // Items come out by level, then by id: couronne (1), chapeau and noeud (3), lunettes (4), cape
  // (7). Level 4 has no name and level 7 is not listed, so both read as a question mark. Cape has
  // no emoji, hence the leading space in its label.
  const NuveloJeu j = jeu(R"({"niveaux": [{"n": 1, "nom": "Graine"}, {"n": 3, "nom": "Arbre"}, {"n": 4}],
    "accessoires": {"noeud": {"nom": "Nœud", "emoji": "🎀", "niveau": 3}, "couronne": {"nom": "Couronne", "emoji": "👑", "niveau": 1},
      "chapeau": {"emoji": "🎩", "niveau": 3}, "lunettes": {"emoji": "👓", "niveau": 4}, "cape": {"niveau": 7}}})");
  struct Case {
    const char* name;
    NuveloEtat e;
    std::vector<std::string> labels;
    std::vector<bool> choisi, off;
  };
  // Owning an item unlocks it and swaps the level hint for its name, or its id when it has none,
  // as with chapeau. Chosen follows only what is worn, so in the last row noeud is both chosen and
  // locked.
  const Case cases[] = {
      {"nothing worn, crown owned", etat(R"({"accessoires": ["couronne"]})"),
       {"Rien", "👑 Couronne", "🎩 Niveau Arbre", "🎀 Niveau Arbre", "👓 Niveau ?", " Niveau ?"},
       {true, false, false, false, false, false}, {false, false, true, true, true, true}},
      {"worn and owned", etat(R"({"accessoire": "chapeau", "accessoires": ["chapeau", "couronne"]})"),
       {"Rien", "👑 Couronne", "🎩 chapeau", "🎀 Niveau Arbre", "👓 Niveau ?", " Niveau ?"},
       {false, false, true, false, false, false}, {false, false, false, true, true, true}},
      {"worn but not owned", etat(R"({"accessoire": "noeud"})"),
       {"Rien", "👑 Niveau Graine", "🎩 Niveau Arbre", "🎀 Niveau Arbre", "👓 Niveau ?", " Niveau ?"},
       {false, false, false, true, false, false}, {false, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto puces = P::garderobe(c.e, &j);
    ASSERT_EQ(puces.size(), c.labels.size());
    for (std::size_t i = 0; i < puces.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(puces[i].label, c.labels[i]);
      EXPECT_EQ(puces[i].choisi, c.choisi[i]);
      EXPECT_EQ(puces[i].off, c.off[i]);
      EXPECT_EQ(puces[i].geste, "habiller");
    }
    // Taking everything off is sent as an explicit null under the same key as putting an item on,
    // not as a missing key.
    EXPECT_TRUE(puces[0].extra.at("accessoire").is_null());
    EXPECT_EQ(puces[3].extra, (Json{{"accessoire", "noeud"}}));
  }
  // Without a catalogue only the entry that takes everything off remains, and it is chosen since
  // nothing is worn.
  auto seul = P::garderobe(etat("{}"), nullptr);
  ASSERT_EQ(seul.size(), 1u);
  EXPECT_EQ(seul[0].label, "Rien");
  EXPECT_TRUE(seul[0].choisi);
}

TEST(NuveloPanneauValeurs, ShelfAndFreeCounts) {
  const NuveloJeu j = jeu(R"({"ingredients": {"farine": {"nom": "Farine", "emoji": "🌾"}, "oeuf": {"nom": "Œuf", "emoji": "🥚"}}})");
  struct Case {
    const char* name;
    NuveloEtat e;
    std::vector<std::string> marmite;
    const NuveloJeu* jeu;
    std::vector<P::Bocal> bocaux;
  };
  // The number in a jar is the stock less what is already in the pot. An egg in stock and in the
  // pot leaves 1 - 1 = 0, and its jar stays on the shelf. Only stock of 0 or less, or
  // carotte_doree, removes a jar; a pot id without stock adds none.
  const Case cases[] = {
      {"empty pot", etat(R"({"inventaire": {"oeuf": 1, "farine": 2}})"), {}, &j,
       {{"farine", "🌾", "Farine", 2}, {"oeuf", "🥚", "Œuf", 1}}},
      {"farine and oeuf in the pot", etat(R"({"inventaire": {"oeuf": 1, "farine": 2}})"), {"farine", "oeuf"}, &j,
       {{"farine", "🌾", "Farine", 1}, {"oeuf", "🥚", "Œuf", 0}}},
      {"golden carrot and empty stock never offered", etat(R"({"inventaire": {"carotte_doree": 4, "sel": 0, "miel": -2}})"),
       {}, &j, {}},
      {"a pot id gone from the pantry", etat(R"({"inventaire": {"oeuf": 1}})"), {"lait"}, nullptr, {{"oeuf", "•", "oeuf", 1}}},
      {"no pantry", etat("{}"), {"oeuf"}, &j, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors also checks the order by id and that no extra jar appears.
    EXPECT_EQ(P::bocaux(c.e, c.jeu, c.marmite), c.bocaux);
  }
}

TEST(NuveloPanneauValeurs, RecipeBookAndCounter) {
  const NuveloJeu j = jeu(R"({"recettes": [{"id": "crepe", "nom": "Crêpe", "emoji": "🥞"}, {"id": "soupe"}],
    "mystere": {"id": "mystere", "nom": "Plat mystère", "emoji": "❓"}})");
  struct Case {
    const char* name;
    NuveloEtat e;
    const NuveloJeu* jeu;
    std::string carnet, compteur;
  };
  // The counter takes every found id, known or not, over the number of recettes: three found out
  // of two gives 3/2. The book skips ids it cannot resolve, and soupe, with neither emoji nor
  // name, leaves just the separating space. The mystery dish resolves in the book but does not
  // raise the total.
  const Case cases[] = {
      {"none found", etat("{}"), &j, "Aucune recette découverte : mélange 2 ou 3 ingrédients", "📖 0/2"},
      {"one unknown to the catalogue", etat(R"({"recettes": ["crepe", "inconnue", "soupe"]})"), &j, "🥞 Crêpe\n ", "📖 3/2"},
      {"the mystery dish", etat(R"({"recettes": ["mystere"]})"), &j, "❓ Plat mystère", "📖 1/2"},
      {"no catalogue", etat(R"({"recettes": ["crepe"]})"), nullptr, "Aucune recette découverte : mélange 2 ou 3 ingrédients",
       "📖 1/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(P::carnet(c.e, c.jeu), c.carnet);
    EXPECT_EQ(P::compteur(c.e, c.jeu), c.compteur);
  }
}

TEST(NuveloPanneauValeurs, GardenBoxesOnTheServiceClock) {
  const double t = 1'700'000'000;  // seconds, service clock
  const NuveloJeu j = jeu(R"({"ingredients": {"carotte": {"emoji": "🥕"}}})");
  // Stamps in the state are milliseconds while the clock is in seconds, hence the factor 1000.
  // Planted an hour ago and due in an hour, this plant is at 3600 / 7200 = 0.5.
  const std::string moitie = R"({"potager": [null, {"plante": "carotte", "plantee": )" + std::to_string((t - 3600) * 1000) +
                             R"(, "fin": )" + std::to_string((t + 3600) * 1000) + R"(, "arrosee": true}]})";
  // The end passed 10 s ago while prete is still false: the clock decides, so the box must show as
  // ripe.
  const std::string finie = R"({"potager": [{"plante": "carotte", "plantee": )" + std::to_string((t - 7200) * 1000) +
                            R"(, "fin": )" + std::to_string((t - 10) * 1000) + R"(, "prete": false}]})";
  // Planted 100 s before t and due 100 s after, this plant is half grown at t and ripe at t + 120,
  // so one state shows what a shifted clock changes.
  const std::string decalee = R"({"potager": [{"plante": "carotte", "plantee": )" + std::to_string((t - 100) * 1000) +
                              R"(, "fin": )" + std::to_string((t + 100) * 1000) + "}]}";
  struct Case {
    const char* name;
    NuveloEtat e;
    const NuveloJeu* jeu;
    double maintenant;
    std::vector<std::optional<P::Boite>> boites;
  };
  // The number of boxes follows the garden's list, and is six only when there is none. An entry
  // without a plant is an empty box. A missing end counts as ripe. Planted at 5 s and ending at 1
  // s, a plant shows full growth, yet at time 0 it is not ripe because its end is still ahead.
  const Case cases[] = {
      {"no garden: six empty boxes", etat("{}"), &j, t, std::vector<std::optional<P::Boite>>(6)},
      {"half grown", etat(moitie.c_str()), &j, t, {std::nullopt, P::Boite{"🥕", 0.5, true, false, "1 h"}}},
      {"ended though the service says unripe", etat(finie.c_str()), nullptr, t, {P::Boite{"🌱", 1, false, true, "1 min"}}},
      {"no times", etat(R"({"potager": [{"plante": "carotte"}, {"par": "x"}]})"), &j, t,
       {P::Boite{"🥕", 1, false, true, "1 min"}, std::nullopt}},
      {"planted after its end", etat(R"({"potager": [{"plante": "carotte", "plantee": 5000, "fin": 1000}]})"), &j, 0,
       {P::Boite{"🥕", 1, false, false, "1 min"}}},
      {"decalage 120 moves the clock on", etat(decalee.c_str()), &j, t + 120 - 0,
       {P::Boite{"🥕", 1, false, true, "1 min"}}},
      {"decalage 0 at the same local time", etat(decalee.c_str()), &j, t, {P::Boite{"🥕", 0.5, false, false, "2 min"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(P::boites(c.e, c.jeu, c.maintenant), c.boites);
  }
  // Seed packets are sorted by growing time, not by id: menthe, without hours, comes first at the
  // 1 min minimum, then ail at 0.8 × 60 = 48 min. None has an ingredient entry, so all show a
  // bullet.
  const NuveloJeu plantes = jeu(R"({"plantes": {"radis": {"heures": 3}, "ail": {"heures": 0.8}, "menthe": {}}})");
  auto s = P::sachets(&plantes);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], (P::Sachet{"menthe", "•", "1 min"}));
  EXPECT_EQ(s[1], (P::Sachet{"ail", "•", "48 min"}));
  EXPECT_EQ(s[2], (P::Sachet{"radis", "•", "3 h"}));
  EXPECT_TRUE(P::sachets(nullptr).empty());
}

TEST(NuveloPanneauValeurs, DurationText) {
  struct Case {
    double heures;
    const char* texte;
  };
  // Hours are rounded to whole minutes before the unit is chosen: 0.99 gives 59.4, so 59 min, but
  // 0.995 gives 59.7, so 1 h and never 60 min. Minutes are not padded, and 3.5 drops them. At
  // 1.6e17 the hours fit in 64 bits but their 9.6e18 minutes do not, so it gets a dash like the
  // values that are not finite.
  const Case cases[] = {{0, "1 min"},       {0.8, "48 min"},   {0.99, "59 min"}, {0.995, "1 h"}, {1.0, "1 h"},
                        {1.1, "1 h 6"},     {2.1667, "2 h 10"}, {2.5, "2 h 30"},  {3.5, "3 h"},  {48, "48 h"},
                        {-3, "1 min"},      {NAN, "—"},         {INFINITY, "—"},  {-INFINITY, "—"}, {1e300, "—"},
                        {1.6e17, "—"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heures);
    EXPECT_EQ(P::duree(c.heures), c.texte);
  }
}

TEST(NuveloPanneauValeurs, RelativeTimeText) {
  const double now = 1'700'000'000;
  struct Case {
    const char* name;
    std::optional<double> ecoule;  // seconds before now; none: no stamp
    const char* texte;
  };
  // Ages are cut down to whole units, so 119 s is still 1 min and 86399 s still 23 h. A stamp
  // slightly in the future reads as just now instead of a negative age.
  const Case cases[] = {
      {"absent", std::nullopt, ""},         {"59 s", 59, "à l'instant"},         {"60 s", 60, "il y a 1 min"},
      {"119 s", 119, "il y a 1 min"},       {"3599 s", 3599, "il y a 59 min"},   {"3600 s", 3600, "il y a 1 h"},
      {"a second short of a day", 86399, "il y a 23 h"}, {"a day", 86400, "il y a 1 j"}, {"10 days", 864000, "il y a 10 j"},
      {"30 s in the future", -30, "à l'instant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stamp is in milliseconds and now in seconds, so the age is subtracted before scaling.
    std::optional<double> quand = c.ecoule ? std::optional<double>((now - *c.ecoule) * 1000) : std::nullopt;
    EXPECT_EQ(P::ilYa(quand, now), c.texte);
  }
  // With the service 120 s ahead, a note 60 s old on the local clock is 3 min old.
  EXPECT_EQ(P::ilYa((now - 60) * 1000, now + 120), "il y a 3 min");
  // Stamps that are not finite, or too far away to count, give the empty text of an absent stamp.
  EXPECT_EQ(P::ilYa(NAN, now), "");
  EXPECT_EQ(P::ilYa(INFINITY, now), "");
  EXPECT_EQ(P::ilYa(-1e300, now), "");
}

TEST(NuveloPanneauValeurs, SlideBothWays) {
  struct Case {
    double sens;
    double entre, sort;
  };
  // The sign gives the direction: the new content enters from 14 on one side while the old leaves
  // by 10 towards the other, so both move the same way.
  for (const Case& c : {Case{1, 14, -10}, Case{-1, -14, 10}}) {
    SCOPED_TRACE(c.sens);
    ui::Transition t = P::glisse(c.sens);
    EXPECT_DOUBLE_EQ(t.insertion.offset.x, c.entre);
    EXPECT_DOUBLE_EQ(t.removal.offset.x, c.sort);
    EXPECT_DOUBLE_EQ(t.insertion.offset.y, 0);
    EXPECT_TRUE(t.insertion.fade);
    EXPECT_TRUE(t.removal.fade);
  }
}

TEST(NuveloPanneauValeurs, ButtonFeedback) {
  struct Case {
    const char* name;
    ui::ButtonState s;
    double echelle, eclat;
  };
  // Pressing wins over hovering, so a pressed button shrinks and loses its glow. Disabled wins
  // over the pointer and looks as it does at rest.
  const Case cases[] = {
      {"at rest", {false, false, true}, 1.0, 0},
      {"hovered", {false, true, true}, 1.02, 0.07},
      {"pressed while hovered", {true, true, true}, 0.94, 0},
      {"pressed", {true, false, true}, 0.94, 0},
      {"disabled under the pointer", {false, true, false}, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Appui a = Appui::pour(c.s);
    EXPECT_DOUBLE_EQ(a.echelle, c.echelle);
    EXPECT_DOUBLE_EQ(a.eclat, c.eclat);
  }
}

TEST(NuveloPanneauValeurs, BurstTargetsStayInTheirRanges) {
  // A source that returns the same number for every draw puts all targets at one end of their
  // ranges: 0 gives the lower bounds and 1 the upper ones.
  auto extremes = [](double u) {
    return Gerbe::tirer([u] { return u; });
  };
  for (const auto& p : extremes(0)) {
    EXPECT_DOUBLE_EQ(p.x, -38);
    EXPECT_DOUBLE_EQ(p.y, -62);
    EXPECT_DOUBLE_EQ(p.r, -50);
    EXPECT_DOUBLE_EQ(p.s, 0.75);
  }
  for (const auto& p : extremes(1)) {
    EXPECT_DOUBLE_EQ(p.x, 38);
    EXPECT_DOUBLE_EQ(p.y, -24);
    EXPECT_DOUBLE_EQ(p.r, 50);
    EXPECT_DOUBLE_EQ(p.s, 1.15);
  }
  // The system source gives unknown values, so only the bounds can be checked here. Both waves
  // draw from the same source in turn.
  Hasard h = hasardSysteme();
  auto a = Gerbe::tirer(h), b = Gerbe::tirer(h);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_GE(a[i].y, -62);
    EXPECT_LE(a[i].y, -24);
  }
  // Two waves draw their own targets.
  EXPECT_NE(a[0].x, b[0].x);
}

}  // namespace
}  // namespace brim

/*
 * Maps a gesture type to what the panel shows for it. The kinds table is the single source: the
 * lengths are derived from it, and pour() refuses types without a length. For cooking and feeding,
 * pour() also fills in emojis from the gesture's extras and the catalogue.
 */
#include "pet/model/NuveloScene.h"

#include "pet/model/NuveloJson.h"

namespace brim {

const std::map<std::string, SceneKind>& NuveloScene::genres() {
  static const auto* t = new std::map<std::string, SceneKind>{
      {"courses", SceneKind::courses},
      {"bain", SceneKind::bain},
      {"cuisiner", SceneKind::cuisine},
      {"nourrir", SceneKind::repas},
  };
  return *t;
}

const std::map<std::string, Seconds>& NuveloScene::durees() {
  static const auto* t = [] {
    auto* m = new std::map<std::string, Seconds>;
    // Walking genres() gives both tables the same keys, so a type added there gets its length
    // here.
    for (const auto& [type, kind] : genres()) m->emplace(type, duree(kind));
    return m;
  }();
  return *t;
}

std::optional<NuveloScene> NuveloScene::pour(const std::string& type, const nlohmann::json& extra,
                                             const NuveloJeu* jeu, WallTime debut) {
  if (!durees().contains(type)) return std::nullopt;
  NuveloScene s{type, debut, {}, std::nullopt};
  if (type == "cuisiner") {
    auto ids = NuveloJson::asTexts(NuveloJson::valueAt(extra, "ingredients")).value_or(std::vector<std::string>{});
    NuveloJeu::Table compte;
    for (const auto& id : ids) {
      s.emojis.push_back(jeu ? jeu->emoji(id) : "🥕");
      // Repeated ids add up: a, a, b becomes {a: 2, b: 1}, the shape of a recipe's ingredient
      // table.
      ++compte[id];
    }
    s.resultat = "🫕";
    if (jeu && jeu->recettes) {
      for (const auto& r : *jeu->recettes) {
        // The tables must be equal, so one extra item or a different count is no match.
        if (r.ingredients && *r.ingredients == compte) {
          if (r.emoji) s.resultat = *r.emoji;
          // The first match ends the search even if it has no emoji; the pot then stays as the
          // result.
          break;
        }
      }
    }
  } else if (type == "nourrir") {
    const auto* plat = NuveloJson::valueAt(extra, "plat");
    const auto* item = plat ? plat : NuveloJson::valueAt(extra, "ingredient");
    if (auto id = NuveloJson::asText(item)) s.emojis.push_back(jeu ? jeu->emoji(*id) : "🥞");
  }
  return s;
}

std::string NuveloEclat::emojiFor(const std::string& type) {
  static const auto* t = new std::map<std::string, std::string>{
      {"calin", "❤️"},   {"bain", "🫧"},    {"nourrir", "✨"}, {"courses", "🥕"},
      {"cuisiner", "✨"}, {"planter", "🌱"}, {"arroser", "💧"}, {"recolter", "🌟"},
      {"dodo", "💤"},    {"reveil", "☀️"},  {"habiller", "✨"},
  };
  auto it = t->find(type);
  return it == t->end() ? "✨" : it->second;
}

}  // namespace brim

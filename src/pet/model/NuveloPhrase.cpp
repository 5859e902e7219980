/*
 * Builds the toast sentence from the gesture type and the service's result. A level rise takes
 * precedence, then come the gestures whose sentence depends on the result, and last a table of
 * fixed sentences. Result fields are read with the loose readers, so a field of the wrong kind
 * falls back to a simpler sentence or to none.
 */
#include "pet/model/NuveloPhrase.h"

#include "pet/model/NuveloJson.h"

#include <algorithm>
#include <map>
#include <vector>

namespace brim {
namespace {

using Json = nlohmann::json;

// A count map as rows of emojis, one row per item, sorted, space-joined.
std::string liste(const Json* v, const NuveloJeu* jeu) {
  if (!v || !v->is_object()) return {};
  std::vector<std::string> rangs;
  for (auto it = v->begin(); it != v->end(); ++it) {
    auto n = NuveloJson::asInteger(&it.value());
    // Counts that are not whole numbers are skipped, not shown as one.
    if (!n) continue;
    std::string emoji = jeu ? jeu->emoji(it.key()) : "•";
    std::string rang;
    // The count is clamped to 1..6: 9 shows six emojis, and 0 or -2 still shows one.
    for (std::int64_t i = 0, fois = std::max<std::int64_t>(1, std::min<std::int64_t>(*n, 6)); i < fois; ++i) rang += emoji;
    rangs.push_back(std::move(rang));
  }
  // Sorting compares the finished rows, not the ids. Without a catalogue, counts of 3 and 1 come
  // out as "• •••".
  std::sort(rangs.begin(), rangs.end());
  std::string out;
  for (const auto& r : rangs) {
    if (!out.empty()) out += ' ';
    out += r;
  }
  return out;
}

std::optional<std::string> cuisine(const Json& r, const NuveloJeu* jeu) {
  auto plat = NuveloJson::asText(NuveloJson::valueAt(r, "plat"));
  // Without a dish id there is nothing to name, so the gesture has no sentence at all.
  if (!plat) return std::nullopt;
  if (*plat == "mystere") return "❓ Un plat mystère… on verra bien";
  const NuveloJeu::Recette* recette = jeu ? jeu->plat(*plat) : nullptr;
  std::string e = recette && recette->emoji ? *recette->emoji : "🍽️";
  std::string n = recette && recette->nom ? *recette->nom : *plat;
  const Json* nouvelle = NuveloJson::valueAt(r, "nouvelle");
  // The kind is checked before get<bool>(), which throws on a value that is not a boolean.
  std::string s = nouvelle && nouvelle->is_boolean() && nouvelle->get<bool>() ? " · nouvelle recette ✨" : "";
  return e + " " + n + s;
}

std::string repas(const Json& r) {
  const Json* gueri = NuveloJson::valueAt(r, "gueri");
  // A cure is tested first and so hides the mystery dish's outcome. For that outcome only the sign
  // matters, and 0 counts as good.
  if (gueri && gueri->is_boolean() && gueri->get<bool>()) return "💚 Guéri ! Merci docteur";
  if (auto m = NuveloJson::asInteger(NuveloJson::valueAt(r, "mystere")))
    return *m < 0 ? "Hmm… c'était spécial 😅" : "Miam… étonnamment bon 😋";
  return "Miam ! 😋";
}

}  // namespace

std::optional<std::string> NuveloPhrase::phrase(const std::string& type, const Json& resultat, const NuveloJeu* jeu) {
  // Static because r may refer to it; an object also lets the lookups below run without a special
  // case.
  static const Json vide = Json::object();
  const Json& r = resultat.is_object() ? resultat : vide;
  // A level without a text name does not end the search: the gesture's own sentence is used.
  if (const Json* niveau = NuveloJson::valueAt(r, "niveau"))
    if (auto nom = NuveloJson::asText(NuveloJson::valueAt(*niveau, "nom"))) return "🎓 Nuvelo passe " + *nom + " !";
  if (type == "courses") return "🛒 Panier : " + liste(NuveloJson::valueAt(r, "panier"), jeu);
  if (type == "cuisiner") return cuisine(r, jeu);
  if (type == "recolter") return "Récolte : " + liste(NuveloJson::valueAt(r, "recolte"), jeu);
  if (type == "nourrir") return repas(r);
  // Allocated once and never deleted, so the table stays usable until the process ends.
  static const auto* fixes = new std::map<std::string, std::string>{
      {"calin", "🤗 Câlin donné"},       {"bain", "🛁 Tout propre !"},  {"planter", "🌱 C'est planté"},
      {"arroser", "💧 Ça poussera plus vite"}, {"dodo", "💤 Bonne nuit Nuvelo"}, {"reveil", "☀️ Debout !"},
      {"habiller", "✨ Trop beau"},
  };
  auto it = fixes->find(type);
  if (it == fixes->end()) return std::nullopt;
  return it->second;
}

}  // namespace brim

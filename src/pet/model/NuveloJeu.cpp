/*
 * Decodes the game catalogue and answers lookups on it. Small readers are combined by mapOf and
 * listOf into readJeu, the root reader that decode uses. The lookups emoji and nom try the
 * ingredients, then the dishes through plat, then a fallback, so they return text even for an
 * unknown id or a catalogue with sections absent.
 */
#include "pet/model/NuveloJeu.h"

#include "pet/model/NuveloJson.h"

#include <algorithm>

namespace brim {
namespace {

using namespace NuveloJson;

NuveloJeu::Ingredient readIngredient(const Json& v) {
  const Json& o = object(v);
  NuveloJeu::Ingredient i;
  field(o, "nom", i.nom, text);
  field(o, "emoji", i.emoji, text);
  field(o, "un", i.un, text);
  field(o, "prix", i.prix, integer);
  field(o, "potager", i.potager, flag);
  field(o, "rare", i.rare, flag);
  return i;
}

NuveloJeu::Plante readPlante(const Json& v) {
  const Json& o = object(v);
  NuveloJeu::Plante p;
  field(o, "heures", p.heures, number);
  field(o, "recolte", p.recolte, integer);
  return p;
}

NuveloJeu::Recette readRecette(const Json& v) {
  const Json& o = object(v);
  NuveloJeu::Recette r;
  // plat finds dishes by comparing this id, so it is not optional.
  r.id = required(o, "id", text);
  field(o, "nom", r.nom, text);
  field(o, "emoji", r.emoji, text);
  field(o, "ingredients", r.ingredients, integerMap);
  field(o, "effets", r.effets, integerMap);
  field(o, "soigne", r.soigne, flag);
  return r;
}

NuveloJeu::Niveau readJeuNiveau(const Json& v) {
  const Json& o = object(v);
  NuveloJeu::Niveau n;
  field(o, "n", n.n, integer);
  field(o, "nom", n.nom, text);
  field(o, "xp", n.xp, integer);
  field(o, "cadeau", n.cadeau, text);
  return n;
}

NuveloJeu::Accessoire readAccessoire(const Json& v) {
  const Json& o = object(v);
  NuveloJeu::Accessoire a;
  field(o, "nom", a.nom, text);
  field(o, "emoji", a.emoji, text);
  field(o, "niveau", a.niveau, integer);
  return a;
}

NuveloJeu readJeu(const Json& v) {
  const Json& o = object(v);
  NuveloJeu j;
  field(o, "ingredients", j.ingredients, mapOf(readIngredient));
  field(o, "plantes", j.plantes, mapOf(readPlante));
  field(o, "recettes", j.recettes, listOf(readRecette));
  // Shares readRecette, so this dish must carry an id too, although plat finds it by the fixed key
  // "mystere" and not by that id.
  field(o, "mystere", j.mystere, readRecette);
  field(o, "cru", j.cru, mapOf(integerMap));
  field(o, "niveaux", j.niveaux, listOf(readJeuNiveau));
  field(o, "accessoires", j.accessoires, mapOf(readAccessoire));
  return j;
}

}  // namespace

std::optional<NuveloJeu> NuveloJeu::decode(const nlohmann::json& v) { return NuveloJson::decodeWith(v, readJeu); }

std::optional<NuveloJeu> NuveloJeu::decodeText(std::string_view octets) { return NuveloJson::decodeText<NuveloJeu>(octets); }

std::string NuveloJeu::emoji(const std::string& id) const {
  if (ingredients) {
    auto it = ingredients->find(id);
    // An ingredient without an emoji does not end the search; a dish with the same id may still
    // supply one.
    if (it != ingredients->end() && it->second.emoji) return *it->second.emoji;
  }
  if (const Recette* r = plat(id); r && r->emoji) return *r->emoji;
  return "•";
}

std::string NuveloJeu::nom(const std::string& id) const {
  if (ingredients) {
    auto it = ingredients->find(id);
    if (it != ingredients->end() && it->second.nom) return *it->second.nom;
  }
  if (const Recette* r = plat(id); r && r->nom) return *r->nom;
  // An id found nowhere is shown as itself: "abc" gives "abc".
  return id;
}

// The pointer leads into this catalogue and dangles once the value is destroyed or its dishes are
// replaced, so use it at once and do not keep it across a reload. Null means no such dish.
const NuveloJeu::Recette* NuveloJeu::plat(const std::string& id) const {
  // Reserved key: a listed recipe with this id is never reached, even when mystere is empty.
  if (id == "mystere") return mystere ? &*mystere : nullptr;
  if (!recettes) return nullptr;
  for (const Recette& r : *recettes)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<std::pair<std::string, NuveloJeu::Plante>> NuveloJeu::plantesTriees() const {
  std::vector<std::pair<std::string, Plante>> out;
  if (plantes) out.assign(plantes->begin(), plantes->end());  // already by id
  // Stability keeps the map's id order among equal durations, and a missing duration counts as 0:
  // a with 8, b with none and c with 8 come out as b, a, c.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second.heures.value_or(0) < b.second.heures.value_or(0); });
  return out;
}

}  // namespace brim

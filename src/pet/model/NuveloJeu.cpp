#include "pet/model/NuveloJeu.h"

#include "pet/model/NuveloJson.h"

#include <algorithm>

namespace brim {
namespace {

using namespace NuveloJson;

NuveloJeu::Ingredient lireIngredient(const Json& v) {
  const Json& o = objet(v);
  NuveloJeu::Ingredient i;
  champ(o, "nom", i.nom, texte);
  champ(o, "emoji", i.emoji, texte);
  champ(o, "un", i.un, texte);
  champ(o, "prix", i.prix, entier);
  champ(o, "potager", i.potager, drapeau);
  champ(o, "rare", i.rare, drapeau);
  return i;
}

NuveloJeu::Plante lirePlante(const Json& v) {
  const Json& o = objet(v);
  NuveloJeu::Plante p;
  champ(o, "heures", p.heures, flottant);
  champ(o, "recolte", p.recolte, entier);
  return p;
}

NuveloJeu::Recette lireRecette(const Json& v) {
  const Json& o = objet(v);
  NuveloJeu::Recette r;
  const Json* id = membre(o, "id");
  if (!id) throw Invalide{};
  r.id = texte(*id);
  champ(o, "nom", r.nom, texte);
  champ(o, "emoji", r.emoji, texte);
  champ(o, "ingredients", r.ingredients, tableEntiers);
  champ(o, "effets", r.effets, tableEntiers);
  champ(o, "soigne", r.soigne, drapeau);
  return r;
}

NuveloJeu::Niveau lireNiveau(const Json& v) {
  const Json& o = objet(v);
  NuveloJeu::Niveau n;
  champ(o, "n", n.n, entier);
  champ(o, "nom", n.nom, texte);
  champ(o, "xp", n.xp, entier);
  champ(o, "cadeau", n.cadeau, texte);
  return n;
}

NuveloJeu::Accessoire lireAccessoire(const Json& v) {
  const Json& o = objet(v);
  NuveloJeu::Accessoire a;
  champ(o, "nom", a.nom, texte);
  champ(o, "emoji", a.emoji, texte);
  champ(o, "niveau", a.niveau, entier);
  return a;
}

NuveloJeu lireJeu(const Json& v) {
  const Json& o = objet(v);
  NuveloJeu j;
  champ(o, "ingredients", j.ingredients, [](const Json& t) { return table(t, lireIngredient); });
  champ(o, "plantes", j.plantes, [](const Json& t) { return table(t, lirePlante); });
  champ(o, "recettes", j.recettes, [](const Json& l) { return liste(l, lireRecette); });
  champ(o, "mystere", j.mystere, lireRecette);
  champ(o, "cru", j.cru, [](const Json& t) { return table(t, tableEntiers); });
  champ(o, "niveaux", j.niveaux, [](const Json& l) { return liste(l, lireNiveau); });
  champ(o, "accessoires", j.accessoires, [](const Json& t) { return table(t, lireAccessoire); });
  return j;
}

}  // namespace

std::optional<NuveloJeu> NuveloJeu::decode(const nlohmann::json& v) {
  try {
    return lireJeu(v);
  } catch (const Invalide&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<NuveloJeu> NuveloJeu::decodeTexte(std::string_view octets) {
  auto v = NuveloJson::lire(octets);
  if (!v) return std::nullopt;
  return decode(*v);
}

std::string NuveloJeu::emoji(const std::string& id) const {
  if (ingredients) {
    auto it = ingredients->find(id);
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
  return id;
}

const NuveloJeu::Recette* NuveloJeu::plat(const std::string& id) const {
  if (id == "mystere") return mystere ? &*mystere : nullptr;
  if (!recettes) return nullptr;
  for (const Recette& r : *recettes)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<std::pair<std::string, NuveloJeu::Plante>> NuveloJeu::plantesTriees() const {
  std::vector<std::pair<std::string, Plante>> out;
  if (plantes) out.assign(plantes->begin(), plantes->end());  // already by id
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second.heures.value_or(0) < b.second.heures.value_or(0); });
  return out;
}

}  // namespace brim

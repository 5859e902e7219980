#include "pet/model/NuveloEtat.h"

#include "pet/model/NuveloJson.h"

namespace brim {
namespace {

using namespace NuveloJson;

NuveloEtat::Stats lireStats(const Json& v) {
  const Json& o = objet(v);
  NuveloEtat::Stats s;
  champ(o, "ventre", s.ventre, entier);
  champ(o, "calins", s.calins, entier);
  champ(o, "toilette", s.toilette, entier);
  champ(o, "energie", s.energie, entier);
  return s;
}

NuveloEtat::Suivant lireSuivant(const Json& v) {
  const Json& o = objet(v);
  NuveloEtat::Suivant s;
  champ(o, "nom", s.nom, texte);
  champ(o, "xp", s.xp, entier);
  return s;
}

NuveloEtat::Niveau lireNiveau(const Json& v) {
  const Json& o = objet(v);
  NuveloEtat::Niveau n;
  champ(o, "n", n.n, entier);
  champ(o, "nom", n.nom, texte);
  champ(o, "xp", n.xp, entier);
  champ(o, "suivant", n.suivant, lireSuivant);
  return n;
}

NuveloEtat::Case lireCase(const Json& v) {
  const Json& o = objet(v);
  NuveloEtat::Case c;
  champ(o, "plante", c.plante, texte);
  champ(o, "plantee", c.plantee, flottant);
  champ(o, "arrosee", c.arrosee, drapeau);
  champ(o, "par", c.par, texte);
  champ(o, "prete", c.prete, drapeau);
  champ(o, "fin", c.fin, flottant);
  return c;
}

// The garden is the one list where null means something: an empty plot.
std::optional<NuveloEtat::Case> lireCaseOuVide(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return lireCase(v);
}

NuveloEtat::Evenement lireEvenement(const Json& v) {
  const Json& o = objet(v);
  NuveloEtat::Evenement e;
  champ(o, "quand", e.quand, flottant);
  champ(o, "qui", e.qui, texte);
  champ(o, "emoji", e.emoji, texte);
  champ(o, "texte", e.texte, texte);
  champ(o, "type", e.type, texte);
  champ(o, "detail", e.detail, texte);
  return e;
}

NuveloEtat::Mot lireMot(const Json& v) {
  const Json& o = objet(v);
  NuveloEtat::Mot m;
  const Json* id = membre(o, "id");
  if (!id) throw Invalide{};
  m.id = texte(*id);
  champ(o, "quand", m.quand, flottant);
  champ(o, "texte", m.texte, texte);
  champ(o, "lu", m.lu, drapeau);
  return m;
}

NuveloEtat lireEtat(const Json& v) {
  const Json& o = objet(v);
  NuveloEtat e;
  champ(o, "stats", e.stats, lireStats);
  champ(o, "humeur", e.humeur, texte);
  champ(o, "malade", e.malade, drapeau);
  champ(o, "dort", e.dort, drapeau);
  champ(o, "xp", e.xp, entier);
  champ(o, "niveau", e.niveau, lireNiveau);
  champ(o, "etoiles", e.etoiles, entier);
  champ(o, "inventaire", e.inventaire, tableEntiers);
  champ(o, "frigo", e.frigo, tableEntiers);
  champ(o, "potager", e.potager, [](const Json& l) { return liste(l, lireCaseOuVide); });
  champ(o, "recettes", e.recettes, listeTextes);
  champ(o, "accessoire", e.accessoire, texte);
  champ(o, "accessoires", e.accessoires, listeTextes);
  champ(o, "coursesFaites", e.coursesFaites, drapeau);
  champ(o, "journal", e.journal, [](const Json& l) { return liste(l, lireEvenement); });
  champ(o, "mots", e.mots, [](const Json& l) { return liste(l, lireMot); });
  champ(o, "maintenant", e.maintenant, flottant);
  return e;
}

}  // namespace

std::optional<NuveloEtat> NuveloEtat::decode(const nlohmann::json& v) {
  try {
    return lireEtat(v);
  } catch (const Invalide&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<NuveloEtat> NuveloEtat::decodeTexte(std::string_view octets) {
  auto v = NuveloJson::lire(octets);
  if (!v) return std::nullopt;
  return decode(*v);
}

}  // namespace brim

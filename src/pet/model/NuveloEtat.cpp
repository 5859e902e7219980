/*
 * Turns the pet service's JSON into a NuveloEtat value. A reader takes one JSON node, passes it
 * through object, starts from a default-constructed struct and hands field a key, the member to
 * fill and the converter for its value. Readers nest by serving as converters themselves: readEtat
 * passes readStats and readNiveau directly and wraps readCaseOrEmpty, readEvenement and readMot in
 * listOf. No state is kept between calls.
 */
#include "pet/model/NuveloEtat.h"

#include "pet/model/NuveloJson.h"

namespace brim {
namespace {

using namespace NuveloJson;

NuveloEtat::Stats readStats(const Json& v) {
  const Json& o = object(v);
  NuveloEtat::Stats s;
  field(o, "ventre", s.ventre, integer);
  field(o, "calins", s.calins, integer);
  field(o, "toilette", s.toilette, integer);
  field(o, "energie", s.energie, integer);
  return s;
}

NuveloEtat::Suivant readSuivant(const Json& v) {
  const Json& o = object(v);
  NuveloEtat::Suivant s;
  field(o, "nom", s.nom, text);
  field(o, "xp", s.xp, integer);
  return s;
}

NuveloEtat::Niveau readNiveau(const Json& v) {
  const Json& o = object(v);
  NuveloEtat::Niveau n;
  field(o, "n", n.n, integer);
  field(o, "nom", n.nom, text);
  field(o, "xp", n.xp, integer);
  field(o, "suivant", n.suivant, readSuivant);
  return n;
}

NuveloEtat::Case readCase(const Json& v) {
  const Json& o = object(v);
  NuveloEtat::Case c;
  field(o, "plante", c.plante, text);
  field(o, "plantee", c.plantee, number);
  field(o, "arrosee", c.arrosee, flag);
  field(o, "par", c.par, text);
  field(o, "prete", c.prete, flag);
  field(o, "fin", c.fin, number);
  return c;
}

// The garden is the one list where null means something: an empty plot.
std::optional<NuveloEtat::Case> readCaseOrEmpty(const Json& v) {
  // A null becomes an empty optional rather than a Case with no field set, so the two stay
  // distinct under operator==.
  if (v.is_null()) return std::nullopt;
  return readCase(v);
}

NuveloEtat::Evenement readEvenement(const Json& v) {
  const Json& o = object(v);
  NuveloEtat::Evenement e;
  field(o, "quand", e.quand, number);
  field(o, "qui", e.qui, text);
  field(o, "emoji", e.emoji, text);
  field(o, "texte", e.texte, text);
  field(o, "type", e.type, text);
  field(o, "detail", e.detail, text);
  return e;
}

NuveloEtat::Mot readMot(const Json& v) {
  const Json& o = object(v);
  NuveloEtat::Mot m;
  // Goes through required because the mark-as-read code compares and stores these ids and has no
  // case for a missing one.
  m.id = required(o, "id", text);
  field(o, "quand", m.quand, number);
  field(o, "texte", m.texte, text);
  field(o, "lu", m.lu, flag);
  return m;
}

NuveloEtat readEtat(const Json& v) {
  const Json& o = object(v);
  NuveloEtat e;
  field(o, "stats", e.stats, readStats);
  field(o, "humeur", e.humeur, text);
  field(o, "malade", e.malade, flag);
  field(o, "dort", e.dort, flag);
  field(o, "xp", e.xp, integer);
  field(o, "niveau", e.niveau, readNiveau);
  field(o, "etoiles", e.etoiles, integer);
  field(o, "inventaire", e.inventaire, integerMap);
  field(o, "frigo", e.frigo, integerMap);
  field(o, "potager", e.potager, listOf(readCaseOrEmpty));
  field(o, "recettes", e.recettes, textList);
  field(o, "accessoire", e.accessoire, text);
  field(o, "accessoires", e.accessoires, textList);
  field(o, "coursesFaites", e.coursesFaites, flag);
  field(o, "journal", e.journal, listOf(readEvenement));
  field(o, "mots", e.mots, listOf(readMot));
  // NuveloFoyer::appliquer orders replies by this time and derives the clock offset from it; a
  // state without it is applied with neither step.
  field(o, "maintenant", e.maintenant, number);
  return e;
}

}  // namespace

std::optional<NuveloEtat> NuveloEtat::decode(const nlohmann::json& v) { return NuveloJson::decodeWith(v, readEtat); }

std::optional<NuveloEtat> NuveloEtat::decodeText(std::string_view octets) { return NuveloJson::decodeText<NuveloEtat>(octets); }

}  // namespace brim

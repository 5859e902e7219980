/*
 * Applies one gesture to a copy of the pet state, so that the caller's state stays as it was.
 * predire() picks the rule by type; the helpers then change the stats, the stock tables or one
 * garden plot. Missing catalogue data is replaced by fixed defaults, and unusable extras mostly
 * leave the state alone. A type with no rule returns the state unchanged.
 */
#include "pet/model/NuveloPrediction.h"

#include "pet/model/NuveloJson.h"

#include <algorithm>
#include <limits>

namespace brim {
namespace {

using Json = nlohmann::json;

std::int64_t addSaturated(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // A sum overflows only when both terms have the same sign, so the sign of b tells which end was
  // passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t subtractSaturated(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Subtracting a negative b can only overflow upwards, hence the test is the reverse of the one
  // in addSaturated().
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t borne(std::optional<std::int64_t> v, std::int64_t delta) {
  // An unknown stat counts as 50, so a delta of 12 gives 62; 95 plus 12 stops at 100. The
  // saturated sum keeps a huge delta from wrapping before the clamp.
  return std::clamp<std::int64_t>(addSaturated(v.value_or(50), delta), 0, 100);
}

// Names other than these four change no value, though the stats block is still created.
void stat(NuveloEtat& e, const std::string& nom, std::int64_t delta) {
  if (!e.stats) e.stats = NuveloEtat::Stats{};
  auto& s = *e.stats;
  if (nom == "ventre") s.ventre = borne(s.ventre, delta);
  else if (nom == "calins") s.calins = borne(s.calins, delta);
  else if (nom == "toilette") s.toilette = borne(s.toilette, delta);
  else if (nom == "energie") s.energie = borne(s.energie, delta);
}

void retire(std::optional<NuveloEtat::Table>& table, const std::string& id, std::int64_t n = 1) {
  if (!table) table = NuveloEtat::Table{};
  auto it = table->find(id);
  // A missing item counts as 0 and the result never goes below 0. Taking 1 from 3 stores 2; taking
  // 1 from 1 erases the entry, so no zero count is left behind by this function.
  std::int64_t reste = std::max<std::int64_t>(0, subtractSaturated(it == table->end() ? 0 : it->second, n));
  if (reste == 0) {
    if (it != table->end()) table->erase(it);
  } else {
    (*table)[id] = reste;
  }
}

void effets(NuveloEtat& e, const NuveloJeu::Table& t) {
  for (const auto& [nom, delta] : t) stat(e, nom, delta);
}

void nourrir(NuveloEtat& e, const Json& extra, const NuveloJeu* jeu) {
  // A dish takes precedence: the raw ingredient is looked at only when "plat" is not a text.
  if (auto plat = NuveloJson::asText(NuveloJson::valueAt(extra, "plat"))) {
    retire(e.frigo, *plat);
    const NuveloJeu::Recette* r = jeu ? jeu->plat(*plat) : nullptr;
    // The default of 35 applies when the recipe or its effects are unknown. An effects table that
    // is present but empty is used as it is and changes nothing.
    effets(e, r && r->effets ? *r->effets : NuveloJeu::Table{{"ventre", 35}});
    if (r && r->soigne == true) e.malade = false;
  } else if (auto ingredient = NuveloJson::asText(NuveloJson::valueAt(extra, "ingredient"))) {
    retire(e.inventaire, *ingredient);
    const NuveloJeu::Table* cru = nullptr;
    if (jeu && jeu->cru) {
      auto it = jeu->cru->find(*ingredient);
      if (it != jeu->cru->end()) cru = &it->second;
    }
    effets(e, cru ? *cru : NuveloJeu::Table{{"ventre", 5}});
  }
}

const NuveloJeu::Plante* plante(const NuveloJeu* jeu, const std::string& id) {
  if (!jeu || !jeu->plantes) return nullptr;
  auto it = jeu->plantes->find(id);
  return it == jeu->plantes->end() ? nullptr : &it->second;
}

void jardin(NuveloEtat& e, const std::string& type, const Json& extra, const NuveloJeu* jeu, double maintenant) {
  auto index = NuveloJson::asInteger(NuveloJson::valueAt(extra, "case"));
  // The range is checked on the signed value before the cast to size_t, where a negative index
  // would become huge.
  if (!index || !e.potager || *index < 0 || *index >= static_cast<std::int64_t>(e.potager->size())) return;
  auto& parcelle = (*e.potager)[static_cast<std::size_t>(*index)];
  if (type == "planter") {
    auto id = NuveloJson::asText(NuveloJson::valueAt(extra, "plante"));
    if (!id) return;
    const auto* p = plante(jeu, *id);
    double heures = p && p->heures ? *p->heures : 1.0;
    // Times are in milliseconds: a plant of 2 hours ends 7,200,000 after maintenant. An unknown
    // growth time counts as one hour.
    parcelle = NuveloEtat::Case{*id, maintenant, false, "iveth", false, maintenant + heures * 3600000.0};
  } else if (type == "arroser") {
    if (!parcelle) return;
    NuveloEtat::Case c = *parcelle;
    c.arrosee = true;
    // Only the time still to run is shortened: with 100 minutes left, 65 remain. A plot already
    // due keeps its end.
    if (c.plantee && c.fin && *c.fin > maintenant) c.fin = maintenant + (*c.fin - maintenant) * 0.65;
    parcelle = c;
  } else if (type == "recolter") {
    if (!parcelle || !parcelle->plante) return;
    std::string id = *parcelle->plante;
    const auto* p = plante(jeu, id);
    std::int64_t n = p && p->recolte ? *p->recolte : 1;
    if (!e.inventaire) e.inventaire = NuveloEtat::Table{};
    // operator[] starts a missing item at 0, so the harvest is added to whatever is in stock.
    auto& compte = (*e.inventaire)[id];
    compte = addSaturated(compte, n);
    parcelle.reset();
  }
}

}  // namespace

NuveloEtat NuveloPrediction::predire(NuveloEtat e, const std::string& type, const Json& extra, const NuveloJeu* jeu,
                                     double maintenantMs) {
  if (type == "calin") {
    stat(e, "calins", 12);
  } else if (type == "bain") {
    // Adding 100 fills the stat from any value in 0..100, as borne() cuts the sum at 100.
    stat(e, "toilette", 100);
  } else if (type == "nourrir") {
    nourrir(e, extra, jeu);
  } else if (type == "dodo") {
    e.dort = true;
    e.humeur = "dort";
  } else if (type == "reveil") {
    e.dort = false;
    // Only the sleeping mood is replaced; another mood survives the waking.
    if (e.humeur == "dort") e.humeur = "calme";
  } else if (type == "courses") {
    e.coursesFaites = true;
  } else if (type == "habiller") {
    // A missing or non-text accessory clears the field, which takes the current one off.
    e.accessoire = NuveloJson::asText(NuveloJson::valueAt(extra, "accessoire"));
  } else if (type == "cuisiner") {
    auto ids = NuveloJson::asTexts(NuveloJson::valueAt(extra, "ingredients")).value_or(std::vector<std::string>{});
    // An id listed twice is taken out twice, one unit each time.
    for (const auto& id : ids) retire(e.inventaire, id);
  } else if (type == "planter" || type == "arroser" || type == "recolter") {
    jardin(e, type, extra, jeu, maintenantMs);
  } else if (type == "lu") {
    if (e.mots)
      for (auto& m : *e.mots) m.lu = true;
  }
  return e;
}

}  // namespace brim

/*
 * Plays the household service over a test HTTP server, keeping one JSON state per token in
 * foyers_. A request goes through repondre, which first takes any queued failure for its path,
 * then checks the bearer token, lets agir change the stored state for an action, and sends that
 * whole state back with the current time. The server's log of received requests serves to count
 * calls and to list the actions sent.
 */
#include "NuveloServiceDouble.h"

#include <algorithm>

namespace brim {

NuveloServiceDouble::NuveloServiceDouble() {
  // The server is a member: its routes go away with this double.
  for (const char* chemin : {"/api/foyer", "/api/foyer/action", "/api/foyer/jeu"})
    serveur_.route("*", chemin, [this](const TestHttpServer::Received& r) { return repondre(r); });
}

void NuveloServiceDouble::ajouterFoyer(const std::string& token, Json etat) { foyers_[token] = std::move(etat); }

// Refused requests are listed too. A body that is not JSON shows up as a discarded value instead
// of throwing.
std::vector<nlohmann::json> NuveloServiceDouble::actions() const {
  std::vector<Json> out;
  for (const auto& r : serveur_.received())
    if (r.path == "/api/foyer/action") out.push_back(Json::parse(r.body, nullptr, false));
  return out;
}

std::size_t NuveloServiceDouble::requetes(const std::string& chemin) const {
  // One copy, so that begin and end belong to the same container.
  auto log = serveur_.received();
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const auto& r) { return r.path == chemin; }));
}

TestHttpServer::Reply NuveloServiceDouble::repondre(const TestHttpServer::Received& r) {
  // Each request to a path uses up one queued failure, oldest first, even if it is then refused
  // for its token.
  Panne p;
  if (auto it = pannes_.find(r.path); it != pannes_.end() && !it->second.empty()) {
    p = std::move(it->second.front());
    it->second.pop_front();
  }
  if (p.reponse) return *p.reponse;

  TestHttpServer::Reply rep;
  rep.headers = {{"Content-Type", "application/json"}};
  // Served before the token check, so the catalogue needs no household.
  if (r.path == "/api/foyer/jeu") {
    rep.body = jeu_;
    return rep;
  }
  auto auth = r.header("Authorization");
  const std::string prefixe = "Bearer ";
  auto foyer = auth && auth->starts_with(prefixe) ? foyers_.find(auth->substr(prefixe.size())) : foyers_.end();
  if (foyer == foyers_.end()) {
    rep.status = 401;
    rep.body = R"({"ok": false, "erreur": "foyer"})";
    return rep;
  }
  Json& etat = foyer->second;
  Json reponse;
  if (r.path == "/api/foyer/action") {
    if (r.method != "POST") {
      rep.status = 405;
      rep.body = "{}";
      return rep;
    }
    Json geste = Json::parse(r.body, nullptr, false);
    if (avantAction) avantAction(geste);
    // A body that is not an object counts as an empty gesture: no type matches and the answer is
    // still ok.
    reponse = agir(etat, geste.is_object() ? geste : Json::object());
  } else {
    reponse = Json::object();
  }
  // The time goes into a copy, so it is not written to the stored state. A positive retardMs makes
  // the reply look older than horloge.
  Json envoye = etat;
  envoye["maintenant"] = horloge - p.retardMs;
  reponse["etat"] = envoye;
  rep.body = reponse.dump();
  // Set after agir has run: the client can see an error although the gesture took effect.
  if (p.statut) rep.status = *p.statut;
  rep.stall = p.retenir;
  rep.delay = p.delai;
  return rep;
}

nlohmann::json NuveloServiceDouble::agir(Json& etat, const Json& geste) {
  auto refus = [](const char* erreur) { return Json{{"ok", false}, {"erreur", erreur}}; };
  const std::string type = geste.value("type", "");
  // A missing gauge comes back as null for the caller to fill: calin reads that as 50 and stores
  // 62.
  auto jauge = [&](const char* nom) -> Json& {
    if (!etat.contains("stats") || !etat["stats"].is_object()) etat["stats"] = Json::object();
    return etat["stats"][nom];
  };
  auto caseVisee = [&]() -> Json* {
    if (!geste.contains("case") || !geste["case"].is_number_integer()) return nullptr;
    auto i = geste["case"].get<std::int64_t>();
    if (!etat.contains("potager") || !etat["potager"].is_array() || i < 0 ||
        i >= static_cast<std::int64_t>(etat["potager"].size()))
      return nullptr;
    return &etat["potager"][static_cast<std::size_t>(i)];
  };
  if (type == "calin") {
    Json& c = jauge("calins");
    c = std::min<std::int64_t>(100, (c.is_number_integer() ? c.get<std::int64_t>() : 50) + 12);
  } else if (type == "bain") {
    jauge("toilette") = 100;
  } else if (type == "planter") {
    Json* c = caseVisee();
    if (!c || (c->is_object() && c->contains("plante")) || !geste.contains("plante")) return refus("case occupée");
    *c = Json{{"plante", geste["plante"]}, {"plantee", horloge}, {"arrosee", false},
              {"par", geste.value("qui", "")}, {"prete", false}, {"fin", horloge + 3'600'000.0}};
  } else if (type == "recolter") {
    Json* c = caseVisee();
    if (!c || !c->is_object() || !c->contains("plante")) return refus("rien à récolter");
    // Without fin the default lies one past horloge, so the plant counts as unripe unless prete is
    // true.
    bool mure = c->value("prete", false) || c->value("fin", horloge + 1) <= horloge;
    if (!mure && !accepterRecolte) return refus("pas encore mûr");
    // Copied out because the plot is set to null before the reply that names the plant is built.
    std::string id = (*c)["plante"].get<std::string>();
    Json& inv = etat["inventaire"];
    if (!inv.is_object()) inv = Json::object();
    inv[id] = inv.value(id, 0) + 1;
    *c = nullptr;
    return Json{{"ok", true}, {"resultat", {{"recolte", {{id, 1}}}}}};
  } else if (type == "lu") {
    if (etat.contains("mots") && etat["mots"].is_array())
      for (auto& m : etat["mots"]) m["lu"] = true;
  }
  return Json{{"ok", true}, {"resultat", Json::object()}};
}

}  // namespace brim

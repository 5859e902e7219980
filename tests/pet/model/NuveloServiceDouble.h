#pragma once
// A pet service for tests, on the test HTTP server (127.0.0.1): the three
// endpoints, one home per bearer token, the rules the self-check exercises,
// a clock the test sets, and faults for the next requests.
//
// Rules: "calin" +12 hugs (max 100), "bain" cleanliness 100, "planter" puts a
// plant in an empty box (a taken or missing box is refused), "recolter"
// harvests a ripe plant and refuses an unripe one (unless accepterRecolte),
// "lu" marks every message read; other types are accepted unchanged. Every
// state carries "maintenant" = the clock.
//
// Main thread only; it answers while the test iterates the GLib context.
#include "support/TestHttpServer.h"

#include "support/Json.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class NuveloServiceDouble {
 public:
  using Json = nlohmann::json;

  struct Panne {
    // Replaces the reply whole (status, body, delay, stall, redirect, size).
    std::optional<TestHttpServer::Reply> reponse;
    // Applies the gesture, then answers with this status (body unchanged).
    std::optional<int> statut;
    // Applies the gesture, then holds the reply until releaseStalled().
    bool retenir = false;
    // Answers with a "maintenant" this far in the past.
    double retardMs = 0;
    // Answers after this much real time.
    Seconds delai{0};
  };

  NuveloServiceDouble();

  TestHttpServer& serveur() { return serveur_; }
  // The base URL to put in VEY_NUVELO_API.
  std::string base() const { return serveur_.url("/"); }

  void ajouterFoyer(const std::string& token, Json etat);
  Json& etat(const std::string& token) { return foyers_.at(token); }
  void setJeu(std::string corps) { jeu_ = std::move(corps); }

  double horloge = 1'700'000'000'000.0;
  // Called with each gesture as it arrives, before it is applied.
  std::function<void(const Json&)> avantAction;
  bool accepterRecolte = false;

  // Faults for the next requests to a path ("/api/foyer", "/api/foyer/action",
  // "/api/foyer/jeu"), one per request, in order.
  void panne(const std::string& chemin, Panne p) { pannes_[chemin].push_back(std::move(p)); }

  // The action bodies received, in order.
  std::vector<Json> actions() const;
  std::size_t requetes(const std::string& chemin) const;

 private:
  TestHttpServer::Reply repondre(const TestHttpServer::Received& r);
  Json agir(Json& etat, const Json& geste);

  TestHttpServer serveur_;
  std::map<std::string, Json> foyers_;
  std::string jeu_ = "{}";
  std::map<std::string, std::deque<Panne>> pannes_;
};

}  // namespace brim

// The gesture queue, scenes and toasts of NuveloFoyer.
#include "pet/model/NuveloFoyer.h"

#include "pet/model/NuveloFoyerGeste.h"
#include "pet/model/NuveloJson.h"
#include "pet/model/NuveloPhrase.h"

#include <algorithm>

namespace brim {

// ---- Gestures ----

bool NuveloFoyer::occupe() const { return !attente_->empty(); }

void NuveloFoyer::geste(std::string type) { geste(std::move(type), Json::object()); }

void NuveloFoyer::geste(std::string type, Json extra) {
  BRIM_ASSERT_MAIN();
  if (!actif()) return;
  // envoyer adds keys to this value by name, which nlohmann rejects with an exception on an array
  // or a string.
  if (!extra.is_object()) extra = Json::object();
  Geste g{++prochainId_, std::move(type), std::move(extra), {}};
  // Collected before recalculer can replace etat with a prediction; if the send fails these ids go
  // into failedMarkRead_.
  if (g.type == "lu" && etat.get() && etat->value().mots)
    for (const auto& mot : *etat->value().mots)
      if (mot.lu != true) g.nonLus.push_back(mot.id);
  auto queue = attente_.get();
  queue.push_back(g);
  attente_ = std::move(queue);
  recalculer();
  if (g.type != "lu") {
    bond = bond.get() + 1;
    // The counter rises each time so that the same gesture twice in a row still yields a different
    // value.
    eclat = NuveloEclat{NuveloEclat::emojiFor(g.type), eclat->n + 1};
    haptique(Haptique::generique);
    jouerScene(g.type, g.extra);
  }
  // Each send awaits the previous tail: for gestures A, B, C, C waits on B, which waits on A, so
  // requests leave in the order they were made.
  Task<void> precedent = file_;
  file_ = chain(weak_from_this(), std::move(precedent), std::move(g));
}

void NuveloFoyer::marquerLus() {
  // A positive count also proves that etat and mots are set, which the loop below relies on.
  if (motsNonLus() <= 0) return;
  // After a failed "lu", asking again for the same messages would only fail
  // again, and the panel asks every time the unread count comes back.
  bool allFailed = true;
  for (const auto& m : *etat->value().mots)
    if (m.lu != true && !failedMarkRead_.contains(m.id)) allFailed = false;
  if (allFailed) return;
  // If a and b failed and c then arrives, the set is emptied and one new "lu" covers all three.
  failedMarkRead_.clear();
  geste("lu", Json{{"tout", true}});
}

Task<void> NuveloFoyer::chain(std::weak_ptr<NuveloFoyer> w, Task<void> precedent, Geste g) {
  if (precedent.valid()) co_await precedent;
  // Locked only after the wait, so a queued gesture does not keep the model alive.
  auto m = w.lock();
  if (!m) co_return;
  co_await envoyer(m, std::move(g));
}

Task<void> NuveloFoyer::envoyer(std::shared_ptr<NuveloFoyer> m, Geste g) {
  Json corps = g.extra;
  // Set after copying extra, so they replace any keys of the same name in it.
  corps["qui"] = "iveth";
  corps["type"] = g.type;
  std::optional<Json> reponse = co_await requete(m, "api/foyer/action", std::move(corps));

  // Removed before recalculer runs; otherwise an accepted gesture would count twice, once in the
  // confirmed state and once as a prediction.
  auto queue = m->attente_.get();
  std::erase_if(queue, [&](const Geste& x) { return x.id == g.id; });
  m->attente_ = std::move(queue);

  if (!reponse) {
    m->recalculer();
    if (g.type == "lu") m->failedMarkRead_.insert(g.nonLus.begin(), g.nonLus.end());
    if (m->scene.get() && m->scene->value().nom == g.type) m->arreterScene();
    m->montrer("Pas de connexion au foyer", true);
    co_return;
  }
  m->appliquer(*reponse);
  // Needed although appliquer recalculates: it returns early on a missing, undecodable or stale
  // state, and the finished gesture's prediction must still go.
  m->recalculer();
  const Json* ok = NuveloJson::valueAt(*reponse, "ok");
  // The type is tested first because get<bool> throws on anything else; a missing or non-boolean
  // ok counts as a refusal.
  if (ok && ok->is_boolean() && ok->get<bool>()) {
    m->failedMarkRead_.clear();
    if (g.type == "lu") co_return;
    m->link_->sendNuveloMaj(g.type);
    const Json* r = NuveloJson::valueAt(*reponse, "resultat");
    Json resultat = r && r->is_object() ? *r : Json::object();
    if (resultat.contains("niveau")) m->haptique(Haptique::niveau);
    const NuveloJeu* j = m->jeu.get() ? &*m->jeu.get() : nullptr;
    m->montrer(NuveloPhrase::phrase(g.type, resultat, j), false);
  } else {
    if (g.type == "lu") m->failedMarkRead_.insert(g.nonLus.begin(), g.nonLus.end());
    if (m->scene.get() && m->scene->value().nom == g.type) m->arreterScene();
    std::string message = NuveloJson::asText(NuveloJson::valueAt(*reponse, "erreur")).value_or("Raté");
    if (message == "foyer") message = "Le foyer ne répond pas";
    m->montrer(message, true);
  }
}

void NuveloFoyer::haptique(Haptique h) {
  if (onHaptique) onHaptique(h);
}

// ---- Scenes and toasts ----

void NuveloFoyer::jouerScene(const std::string& type, const Json& extra) {
  const NuveloJeu* j = jeu.get() ? &*jeu.get() : nullptr;
  auto s = NuveloScene::pour(type, extra, j, MainQueue::main().wallNow());
  if (!s) return;
  scene = *s;
  sceneWork_.cancel();
  // at throws for an unknown key, so each type that pour gives a scene for needs an entry in
  // durees.
  sceneWork_ = MainQueue::main().after(NuveloScene::durees().at(type), weakly(shared_from_this(), [s](NuveloFoyer& m) {
                                         // Ends only the scene this timer was started for, not one
                                         // that has since replaced it.
                                         if (m.scene.get() == s) m.arreterScene();
                                       }));
}

void NuveloFoyer::arreterScene() {
  sceneWork_.cancel();
  scene = std::nullopt;
}

void NuveloFoyer::montrer(std::optional<std::string> texte, bool erreur) {
  if (!texte || texte->empty()) return;
  // Without this, a message shown 3 s into an earlier 3.5 s one would vanish after half a second.
  flashWork_.cancel();
  flash = std::move(texte);
  flashErreur = erreur;
  flashWork_ = MainQueue::main().after(Seconds{erreur ? 3.0 : 3.5},
                                       weakly(shared_from_this(), [](NuveloFoyer& m) { m.flash = std::nullopt; }));
}

}  // namespace brim

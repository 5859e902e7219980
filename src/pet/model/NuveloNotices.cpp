/*
 * Compares a pet state with the memory of what was already announced, and returns the notices to
 * post together with the memory to store next. Messages, cold and level are handled in that order,
 * each against its own part of the memory.
 */
#include "pet/model/NuveloNotices.h"

#include <algorithm>
#include <set>

namespace brim {

NuveloNotices::Annonce NuveloNotices::annoncer(const NuveloEtat& etat, const Memoire& avant, const std::string& nomSolvie) {
  Annonce a;
  a.memoire = avant;

  // New messages: the five newest are posted, oldest first; all are remembered.
  std::set<std::string> connus;
  // With no stored ids, every message not marked read counts as new.
  if (avant.motsVus) connus.insert(avant.motsVus->begin(), avant.motsVus->end());
  std::vector<const NuveloEtat::Mot*> nouveaux;
  if (etat.mots)
    for (const auto& m : *etat.mots)
      if (m.lu != true && !connus.contains(m.id)) nouveaux.push_back(&m);
  // Counts down to index 0: with seven new messages, indices 4 to 0 are posted and 5 and 6 are
  // only remembered.
  for (std::size_t i = std::min<std::size_t>(nouveaux.size(), 5); i-- > 0;)
    a.notices.push_back({"💌 " + nomSolvie, nouveaux[i]->texte.value_or("")});
  if (!nouveaux.empty()) {
    for (const auto* m : nouveaux) connus.insert(m->id);
    std::set<std::string> garde;
    // Ids whose message has left the state are dropped here, so the stored list cannot outgrow the
    // current messages.
    for (const auto& m : *etat.mots)
      if (connus.contains(m.id)) garde.insert(m.id);
    a.memoire.motsVus = std::vector<std::string>(garde.begin(), garde.end());
    a.motsEcrits = true;
  }

  // Cold: only its onset after a state already seen.
  bool malade = etat.malade == true;
  if (avant.malade && !*avant.malade && malade)
    a.notices.push_back({"Nuvelo", "Nuvelo a attrapé un rhume 🤧 Une soupe ou une tisane ?"});
  a.memoire.malade = malade;

  // Level: a rise over a level already seen.
  if (etat.niveau && etat.niveau->n) {
    std::int64_t n = *etat.niveau->n;
    // Without a stored level this is 0, so the first one seen is stored silently. A jump from 2 to
    // 5 gives one notice, and a drop gives none.
    std::int64_t precedent = avant.niveau.value_or(0);
    if (precedent > 0 && precedent < n)
      a.notices.push_back({"Nuvelo", "🎓 Nuvelo passe " + etat.niveau->nom.value_or("au niveau suivant") + " !"});
    a.memoire.niveau = n;
    a.niveauEcrit = true;
  }
  return a;
}

}  // namespace brim

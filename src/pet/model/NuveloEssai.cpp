// The self-check command: fires a fixed series of gestures through the pet
// model against a pet service on this machine and prints one line per check.
#include "base/GlibMainQueue.h"
#include "pet/model/NuveloApi.h"
#include "pet/model/NuveloFoyer.h"
#include "pet/model/SettingsFriendsLink.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

namespace brim {
namespace {

std::int64_t gaugeValue(const std::optional<NuveloEtat>& e, std::optional<std::int64_t> NuveloEtat::Stats::*champ) {
  if (!e || !e->stats) return 0;
  return ((*e->stats).*champ).value_or(0);
}

std::optional<std::int64_t> shownGauge(const std::optional<NuveloEtat>& e,
                                          std::optional<std::int64_t> NuveloEtat::Stats::*champ) {
  if (!e || !e->stats) return std::nullopt;
  return (*e->stats).*champ;
}

// Box 5 of a garden read with bounds: none when the state, the garden or the
// box is missing; a present box may still be empty.
constexpr std::size_t kCase = 5;

bool plotHolds(const std::optional<NuveloEtat>& e, const char* plante) {
  if (!e || !e->potager || e->potager->size() <= kCase) return false;
  const auto& c = (*e->potager)[kCase];
  return c && c->plante == plante;
}

std::string milliseconds(double ms) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

void say(const std::string& ligne) {
  std::fwrite(ligne.data(), 1, ligne.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

Task<bool> NuveloFoyer::selfCheck(std::shared_ptr<NuveloFoyer> m) {
  m->demarrer();
  for (int i = 0; i < 50; ++i)
    if (!m->confirme_) co_await sleep(Seconds{0.1});
  if (!m->etat.get()) {
    say("✗ pas d'état");
    co_return false;
  }
  const std::int64_t calinsAvant = gaugeValue(m->etat.get(), &NuveloEtat::Stats::calins);
  const std::int64_t toiletteAvant = gaugeValue(m->etat.get(), &NuveloEtat::Stats::toilette);
  bool resultat = true;
  auto check = [&resultat](const std::string& nom, bool ok) {
    say(std::string(ok ? "✓" : "✗") + " " + nom);
    if (!ok) resultat = false;
  };

  // Burst: nothing suspends between here and check 6.
  const Seconds debut = MainQueue::main().now();
  m->geste("calin");
  m->geste("calin");
  m->geste("bain");
  m->geste("planter", Json{{"case", 5}, {"plante", "carotte"}});
  const double ms = (MainQueue::main().now() - debut).count() * 1000.0;

  check("4 gestes envoyés sans attendre (" + milliseconds(ms) + " ms)", ms < 50.0);
  auto calins = shownGauge(m->etat.get(), &NuveloEtat::Stats::calins);
  std::int64_t attendu =
      calinsAvant > std::numeric_limits<std::int64_t>::max() - 24 ? 100 : std::min<std::int64_t>(100, calinsAvant + 24);
  check("câlins prédits tout de suite (" + std::to_string(calinsAvant) + " → " + std::to_string(calins.value_or(-1)) +
              ")",
          calins.value_or(0) == attendu);
  auto toilette = shownGauge(m->etat.get(), &NuveloEtat::Stats::toilette);
  check("toilette prédite à 100 (" + std::to_string(toiletteAvant) + " → " + std::to_string(toilette.value_or(-1)) +
              ")",
          toilette == 100);
  check("case 5 plantée tout de suite", plotHolds(m->etat.get(), "carotte"));
  // The scene table starts the bath scene here; planting has none.
  std::string nomScene = m->scene.get() ? m->scene->value().nom : "-";
  check("scène lancée (" + nomScene + ")", nomScene == "bain");
  check("occupé pendant l'envoi", m->occupe());

  if (Task<void> envoi = m->file_; envoi.valid()) co_await envoi;
  check("file vidée", !m->occupe());
  check("état = celui du serveur après confirmation", m->etat.get() == m->confirme_);
  check("case 5 confirmée par le serveur", plotHolds(m->confirme_, "carotte"));

  const std::optional<NuveloEtat> avantRecolte = m->etat.get();
  m->geste("recolter", Json{{"case", 5}});
  {
    const auto& e = m->etat.get();
    bool vide = !e || !e->potager || (e->potager->size() > kCase && !(*e->potager)[kCase]);
    check("récolte prédite (case vidée)", vide);
  }

  if (Task<void> envoi = m->file_; envoi.valid()) co_await envoi;
  {
    const auto& e = m->etat.get();
    auto jardin = [](const std::optional<NuveloEtat>& x) {
      return x ? x->potager : std::optional<std::vector<std::optional<NuveloEtat::Case>>>{};
    };
    check("retour en arrière après refus (case de nouveau plantée)",
            plotHolds(e, "carotte") && jardin(e) == jardin(avantRecolte));
  }
  check("message d'erreur affiché (" + m->flash.get().value_or("-") + ")", m->flashErreur.get() && m->flash.get());
  co_return resultat;
}

int NuveloFoyer::essai(UserDefaults& defaults, HttpClient& http, GlibMainQueue& queue,
                       std::shared_ptr<SecretStore> secrets) {
  // Only a service on this machine: the run sends the stored home token and
  // changes the pet.
  const char* v = std::getenv(NuveloApi::kVariable);
  if (!NuveloApi::isLocal(v ? std::optional<std::string>(v) : std::nullopt)) {
    say("VEY_NUVELO_API doit pointer vers un serveur local");
    return 1;
  }
  // The user's stored pet data stays as it is, and the partner is not told.
  defaults.setWritesToMemoryOnly(true);
  Task<bool> t;
  std::shared_ptr<NuveloFoyer> model;
  // The token is read where the friends channel keeps it, and left there.
  auto start = [&](std::optional<std::string> secret) {
    model = create(std::make_shared<SettingsFriendsLink>(defaults, secret), defaults, http);
    t = selfCheck(model);
    t.onDone([&queue] { queue.stop(); });
  };
  if (secrets) {
    secrets->lookup([&](SecretStore::Lookup l) {
      start(l.status == SecretStore::Status::ok ? std::optional<std::string>(l.secret) : std::nullopt);
    });
  } else {
    start(std::nullopt);
  }
  queue.run();
  return t.valid() && t.done() && t.result().value_or(false) ? 0 : 1;
}

}  // namespace brim

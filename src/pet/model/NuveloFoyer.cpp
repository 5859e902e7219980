/*
 * Keeps the displayed pet in step with the service. A read runs from relire through rereadTask and
 * requete to appliquer, which decodes the reply, drops it if stale, stores it as confirme_ and in
 * the settings, then calls recalculer and annoncer. recalculer replays the gestures waiting in
 * attente_ over confirme_, so a read that lands while some are pending does not wipe their
 * predicted effect. Changes of token or partner arrive through the link's sinks, set up by wire,
 * and a token change restarts everything through demarrer.
 */
#include "pet/model/NuveloFoyer.h"

#include "base/Http.h"
#include "pet/model/NuveloApi.h"
#include "pet/model/NuveloFoyerGeste.h"
#include "pet/model/NuveloJson.h"
#include "pet/model/SettingsFriendsLink.h"
#include "pet/model/NuveloNotices.h"
#include "pet/model/NuveloPrediction.h"

#include <chrono>

namespace brim {
namespace {

double secondsSince1970(WallTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

HttpRequest request(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  r.timeout = Seconds{NuveloApi::kDelaiSecondes};
  // The home token must never follow a redirect to another origin.
  r.followRedirects = false;
  r.maxBodyBytes = NuveloJson::kMaxBytes;
  return r;
}

}  // namespace

// ---- Creation ----


NuveloFoyer::NuveloFoyer(std::shared_ptr<FriendsLink> link, UserDefaults& defaults, HttpClient& http)
    : link_(std::move(link)), defaults_(defaults), http_(http), attente_(this, {}) {}

NuveloFoyer::~NuveloFoyer() = default;

std::shared_ptr<NuveloFoyer> NuveloFoyer::create(std::shared_ptr<FriendsLink> link, UserDefaults& defaults,
                                                 HttpClient& http) {
  BRIM_ASSERT_MAIN();
  // Wiring is a second step because weak_from_this is empty until a shared_ptr owns the object, so
  // it cannot run in the constructor.
  std::shared_ptr<NuveloFoyer> m(new NuveloFoyer(std::move(link), defaults, http));
  m->wire();
  return m;
}

void NuveloFoyer::wire() {
  if (auto octets = defaults_.data(kJeu))
    if (auto j = NuveloJeu::decodeText(*octets)) jeu = std::move(*j);
  if (auto octets = defaults_.data(kEtat)) {
    if (auto e = NuveloEtat::decodeText(*octets)) {
      // Copied before the next line moves from e; both members start from the cached state.
      confirme_ = *e;
      etat = std::move(*e);
    }
  }
  // The model owns the link, so callbacks held there capture it weakly; a strong capture would
  // form a cycle.
  std::weak_ptr<NuveloFoyer> w = weak_from_this();
  link_->setOnNuveloMaj([w](const std::string&) {
    if (auto m = w.lock()) m->relire();
  });
  // The channel notifies before it stores: the reactions run from the queue,
  // once the new partner and token are in place.
  // A token still unknown and a token known to be absent are not the same:
  // the store's first answer starts the model even when it brings none.
  using Seen = std::pair<bool, std::optional<std::string>>;
  // Empty until the first notification, which therefore passes. After that {false, none} followed
  // by {true, none} counts as a change, while a repeated pair is dropped.
  auto lastToken = std::make_shared<std::optional<Seen>>();
  std::weak_ptr<FriendsLink> wl = link_;
  sinks_.push_back(link_->sinkTavoliFoyer([w, wl, lastToken](const std::optional<std::string>& t) {
    auto l = wl.lock();
    Seen seen{l && l->tavoliFoyerConnu(), t};
    if (*lastToken && **lastToken == seen) return;
    *lastToken = std::move(seen);
    MainQueue::main().post([w] {
      if (auto m = w.lock()) m->demarrer();
    });
  }));
  auto lastPartner = std::make_shared<std::optional<std::optional<FriendsLink::Friend>>>();
  sinks_.push_back(link_->sinkTavoli([w, lastPartner](const std::optional<FriendsLink::Friend>& p) {
    if (*lastPartner && **lastPartner == p) return;
    *lastPartner = p;
    // actif and nomSolvie read the partner from the link, not from a Published field, so observers
    // are told by hand.
    MainQueue::main().post([w] {
      if (auto m = w.lock()) m->objectWillChange.emit();
    });
  }));
}

// ---- Derived values ----

bool NuveloFoyer::actif() const { return link_->tavoli().has_value() && link_->tavoliFoyer().has_value(); }

std::string NuveloFoyer::nomSolvie() const {
  auto p = link_->tavoli();
  return p ? p->name : "Solvie";
}

std::int64_t NuveloFoyer::motsNonLus() const {
  if (!etat.get() || !etat->value().mots) return 0;
  std::int64_t n = 0;
  // An absent flag counts as unread: messages with lu true, false and absent give 2.
  for (const auto& m : *etat->value().mots)
    if (m.lu != true) ++n;
  return n;
}

// ---- Synchronisation ----

void NuveloFoyer::demarrer() {
  BRIM_ASSERT_MAIN();
  // Until the token's store answers, the cached pet stays as it is.
  if (!actif() && !link_->tavoliFoyerConnu()) return;
  timer_.cancel();
  // Without this reset, replies for a new token would be dropped as stale if their time lay below
  // the mark left under the previous one.
  dernierServeur_ = 0;
  if (actif()) {
    startup(shared_from_this());
    timer_ = MainQueue::main().every(kPeriode, weakly(shared_from_this(), [](NuveloFoyer& m) { m.relire(); }));
  } else {
    etat = std::nullopt;
    confirme_ = std::nullopt;
    attente_ = std::vector<Geste>{};
  }
}

Task<void> NuveloFoyer::startup(std::shared_ptr<NuveloFoyer> m) {
  // The catalogue comes first so predictions can use it. If this fails, rereadTask tries again
  // only when no catalogue, cached or fetched, is held.
  co_await chargerJeu(m);
  co_await rereadTask(m);
}

Task<void> NuveloFoyer::relire() { return rereadTask(shared_from_this()); }

void NuveloFoyer::relireSiVieux() {
  if (!actif()) return;
  if (derniereLecture_ && MainQueue::main().now() - *derniereLecture_ <= kVieux) return;
  relire();
}

Task<void> NuveloFoyer::rereadTask(std::shared_ptr<NuveloFoyer> m) {
  if (!m->actif()) co_return;
  // Stamped before the request, so relireSiVieux also holds back while a read is in flight, and
  // for 20 s from the start of one that failed.
  m->derniereLecture_ = MainQueue::main().now();
  if (!m->jeu.get()) co_await chargerJeu(m);
  std::optional<Json> reponse = co_await requete(m, "api/foyer", std::nullopt);
  if (reponse) m->appliquer(*reponse);
}

Task<void> NuveloFoyer::chargerJeu(std::shared_ptr<NuveloFoyer> m) {
  HttpResponse r = co_await m->http_.fetch(request(NuveloApi::url("api/foyer/jeu")));
  // The service may serve its catalogue under any status; only a reply that
  // decodes replaces the one held and its cache.
  if (r.error != HttpError::none) co_return;
  auto j = NuveloJeu::decodeText(r.body);
  if (!j) co_return;
  m->jeu = std::move(*j);
  // The raw body is cached, so wire can run the same decodeText over it at the next start.
  m->defaults_.setData(kJeu, r.body);
}

Task<std::optional<nlohmann::json>> NuveloFoyer::requete(std::shared_ptr<NuveloFoyer> m, std::string chemin,
                                                         std::optional<Json> corps) {
  // Read for each request rather than kept, so a gesture queued before a token change goes out
  // with the new one.
  auto token = m->link_->tavoliFoyer();
  if (!token) co_return std::nullopt;
  HttpRequest r = request(NuveloApi::url(chemin));
  r.headers.emplace_back("Authorization", "Bearer " + *token);
  if (corps) {
    r.method = "POST";
    r.headers.emplace_back("Content-Type", "application/json");
    try {
      r.body = corps->dump();
    } catch (const Json::exception&) {
      r.body.clear();  // not encodable: the gesture still goes out, without a body
    }
  }
  HttpResponse rep = co_await m->http_.fetch(std::move(r));
  // The status is not consulted: refusals come as objects with any status.
  if (rep.error != HttpError::none) co_return std::nullopt;
  auto v = NuveloJson::parse(rep.body);
  if (!v || !v->is_object()) co_return std::nullopt;
  co_return std::move(*v);
}

// ---- Replies ----

double NuveloFoyer::serviceNowMs() const {
  // With a local clock at 1000 s and maintenant at 1002500, appliquer sets decalage to 2.5 and
  // this returns 1002500.
  return (secondsSince1970(MainQueue::main().wallNow()) + decalage) * 1000.0;
}

void NuveloFoyer::appliquer(const Json& reponse) {
  BRIM_ASSERT_MAIN();
  const Json* brut = NuveloJson::valueAt(reponse, "etat");
  if (!brut || !brut->is_structured()) return;
  // Text of the received object, not of the decoded value, so the cache also keeps keys NuveloEtat
  // has no member for.
  std::string texte = brut->dump();
  auto decode = NuveloEtat::decode(*brut);
  if (!decode) return;
  if (decode->maintenant) {
    // With the mark at 5000, a reply at 4000 ends here before anything is written; one at 5000 is
    // still applied.
    if (*decode->maintenant < dernierServeur_) return;  // stale: changes nothing
    // A clock far ahead of ours would make every later reply look stale.
    if (*decode->maintenant <= (secondsSince1970(MainQueue::main().wallNow()) + kAvanceMax) * 1000.0)
      dernierServeur_ = *decode->maintenant;
    // Also runs for a reply too far ahead to move the mark: at 25 hours ahead the state and offset
    // are taken, but the mark stays.
    decalage = *decode->maintenant / 1000.0 - secondsSince1970(MainQueue::main().wallNow());
  }
  confirme_ = *decode;
  defaults_.setData(kEtat, texte);
  recalculer();
  // Given the confirmed state rather than etat, so a merely predicted change raises no notice.
  annoncer(*decode);
}

void NuveloFoyer::recalculer() {
  if (!confirme_) return;
  NuveloEtat e = *confirme_;
  if (!attente_->empty()) {
    const NuveloJeu* j = jeu.get() ? &*jeu.get() : nullptr;
    double maintenant = serviceNowMs();
    // Oldest first, each prediction building on the one before, all at the same service time.
    for (const auto& g : attente_.get()) e = NuveloPrediction::predire(std::move(e), g.type, g.extra, j, maintenant);
  }
  if (etat.get() != e) etat = std::move(e);
}

void NuveloFoyer::annoncer(const NuveloEtat& e) {
  NuveloNotices::Memoire avant{defaults_.stringArray(NuveloNotices::kMotsVus), defaults_.boolean(NuveloNotices::kMalade),
                               defaults_.integer(NuveloNotices::kNiveau)};
  auto a = NuveloNotices::annoncer(e, avant, nomSolvie());
  // The new memory is stored before onNotice runs, so the next state is compared with this one
  // even when no callback is set.
  if (a.motsEcrits) defaults_.set(NuveloNotices::kMotsVus, *a.memoire.motsVus);
  defaults_.set(NuveloNotices::kMalade, *a.memoire.malade);
  if (a.niveauEcrit) defaults_.set(NuveloNotices::kNiveau, *a.memoire.niveau);
  for (const auto& n : a.notices)
    if (onNotice) onNotice(n.titre, n.corps);
}

}  // namespace brim

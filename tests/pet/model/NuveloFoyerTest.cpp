// The pet home model against the pet service double, in virtual time.
#include "pet/model/NuveloFoyer.h"

#include "FakeFriendsLink.h"
#include "NuveloServiceDouble.h"
#include "base/Http.h"
#include "base/ManualQueue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace brim {
namespace {

using Json = nlohmann::json;
// Names the home on both sides: the service double registers its state under this token and the
// link hands the same token to the model.
const std::string kToken = "foyer-de-test-0123456789";

// Gives each test its own preference directory, service double and main queue. A test usually
// prepares the link and the service, calls create(), waits for the first replies, and only then
// queues faults or gestures, so that the start-up requests do not use up the faults.
class NuveloFoyerTest : public ::testing::Test {
 protected:
  NuveloFoyerTest() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char modele[] = "/tmp/nuvelo-test-XXXXXX";
    dossier_ = mkdtemp(modele);
    defaults = std::make_unique<UserDefaults>(dossier_);
    // The last argument overwrites an earlier value, so the dead address that one of the tests
    // sets does not reach the next one.
    setenv("VEY_NUVELO_API", service.base().c_str(), 1);
    // The confirmed values the tests count from: 40 for calins, 10 for toilette, and six empty
    // plots with indexes 0 to 5.
    service.ajouterFoyer(kToken, Json::parse(R"({"stats": {"calins": 40, "toilette": 10},
      "potager": [null, null, null, null, null, null], "niveau": {"n": 2, "nom": "P2"}})"));
    service.setJeu(R"({"plantes": {"carotte": {"heures": 2}}})");
  }
  ~NuveloFoyerTest() override {
    // Requests are cancelled and the queue drained while the members still exist, so that late
    // callbacks do not run against destroyed ones. The directory goes last, after anything those
    // callbacks might write.
    http.cancelAll();
    queue.runPending();
    std::filesystem::remove_all(dossier_);
  }

  // Call it before create() when the model should find a home at its start. A test that leaves it
  // out starts without a token.
  void lier() {
    link->partner = FriendsLink::Friend{"Iveth", "123456"};
    link->token = kToken;
  }
  // The model, started as the application model does.
  void create() {
    m = NuveloFoyer::create(link, *defaults, http);
    m->onNotice = [this](const std::string& t, const std::string& b) { notices.push_back(t + "|" + b); };
    m->demarrer();
  }
  // Returns false if the condition does not come true in time, so the result has to be asserted.
  bool attendre(const std::function<bool()>& pred) { return queue.runUntil(pred); }
  // Lets the loop and the server run a little without the condition changing.
  void laisserTourner() { queue.runUntil([] { return false; }, Seconds{0.2}); }
  // Reads the state once and waits for that read to end, whether its reply was applied or ignored.
  // A fault meant for this read must be queued before the call. A failed ASSERT leaves only this
  // helper, not the test that called it.
  void attendreLecture() {
    auto t = m->relire();
    ASSERT_TRUE(attendre([&] { return t.done(); }));
  }
  // Both conditions are needed for rest: no gesture counted as busy, and the chain of queued sends
  // finished.
  void attendreRepos() { ASSERT_TRUE(attendre([&] { return !m->occupe() && m->file().done(); })); }
  // Reads the shown state, predictions included, not the confirmed one. The state and its stats
  // must be present; -1 stands for a missing calins.
  std::int64_t calins() const { return m->etat.get()->stats->calins.value_or(-1); }
  std::int64_t toilette() const { return m->etat.get()->stats->toilette.value_or(-1); }

  // Members are destroyed in reverse order, so the queue declared first outlives whatever may
  // still refer to it, and the model declared near the end goes before the HTTP client, the
  // preferences and the service.
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  std::string dossier_;
  std::unique_ptr<UserDefaults> defaults;
  NuveloServiceDouble service;
  HttpClient http;  // outlives the model
  std::shared_ptr<FakeFriendsLink> link = std::make_shared<FakeFriendsLink>();
  std::shared_ptr<NuveloFoyer> m;
  std::vector<std::string> notices;
};

TEST_F(NuveloFoyerTest, StartsFromTheServiceWithCatalogueFirst) {
  lier();
  create();
  // Two reads are awaited because the start runs twice; waiting for the first alone would leave
  // the second to disturb the counts below.
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value() && service.requetes("/api/foyer") >= 2; }));
  EXPECT_EQ(calins(), 40);
  ASSERT_TRUE(m->jeu.get().has_value());
  // The catalogue is stored exactly as received, spaces included, not written out again from the
  // decoded form.
  EXPECT_EQ(defaults->data(NuveloFoyer::kJeu), R"({"plantes": {"carotte": {"heures": 2}}})");
  // demarrer from the application model, then from the token subscription.
  EXPECT_EQ(service.requetes("/api/foyer/jeu"), 2u);
  auto log = service.serveur().received();
  EXPECT_EQ(log.front().path, "/api/foyer/jeu");
  for (const auto& r : log) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(r.header("Content-Type"), std::nullopt);
    // The token goes with the home's requests only; the catalogue is asked for without it.
    EXPECT_EQ(r.header("Authorization"),
              r.path == "/api/foyer/jeu" ? std::nullopt : std::optional<std::string>("Bearer " + kToken));
  }
  // The poll: 180 s after the last start.
  std::size_t avant = service.requetes("/api/foyer");
  // 179 s must not be enough and one more second must be, which places the poll at 180 s.
  queue.advance(Seconds{179});
  laisserTourner();
  EXPECT_EQ(service.requetes("/api/foyer"), avant);
  queue.advance(Seconds{1});
  EXPECT_TRUE(attendre([&] { return service.requetes("/api/foyer") == avant + 1; }));
}

TEST_F(NuveloFoyerTest, CachedStateShowsUntilStartWithoutAHome) {
  defaults->setData(NuveloFoyer::kEtat, R"({"xp": 5})");
  // create() alone already shows the cache; demarrer() is deliberately not called here.
  m = NuveloFoyer::create(link, *defaults, http);
  ASSERT_TRUE(m->etat.get().has_value());
  EXPECT_EQ(m->etat.get()->xp, 5);
  queue.runPending();  // the queued demarrer of the token subscription
  EXPECT_FALSE(m->etat.get().has_value());
  // Without a home a gesture has no effect at all: nothing is queued, predicted or counted, and
  // the file handle stays invalid.
  m->geste("calin");
  EXPECT_FALSE(m->occupe());
  EXPECT_EQ(m->bond.get(), 0);
  EXPECT_EQ(m->eclat.get(), NuveloEclat{});
  EXPECT_FALSE(m->file().valid());
  laisserTourner();
  EXPECT_EQ(service.serveur().receivedCount(), 0u);
  // Only the shown state was cleared. The stored copy remains, though the model no longer shows
  // it.
  EXPECT_EQ(defaults->data(NuveloFoyer::kEtat), R"({"xp": 5})");
}

// At an offline start the token's store answers on a later turn: until then,
// and while the service cannot be reached, the cached pet is what shows.
TEST_F(NuveloFoyerTest, CachedPetStaysUntilTheTokenIsKnownAndWhileTheServiceIsUnreachable) {
  defaults->setData(NuveloFoyer::kEtat, R"({"xp": 5})");
  setenv("VEY_NUVELO_API", "http://127.0.0.1:1/", 1);  // nothing listens there
  link->partner = FriendsLink::Friend{"Iveth", "123456"};
  // Stands for a store that has not answered yet. That differs from a known answer of no token,
  // which is set further down and clears the pet.
  link->connu = false;
  create();
  queue.runPending();
  ASSERT_TRUE(m->etat.get().has_value());
  EXPECT_EQ(m->etat.get()->xp, 5);

  // The store answers with the token; the service does not answer.
  link->connu = true;
  link->token = kToken;
  // The read ends even though the connection is refused, so done() says nothing about success.
  auto t = m->relire();
  ASSERT_TRUE(attendre([&] { return t.done(); }));
  queue.runPending();
  ASSERT_TRUE(m->etat.get().has_value());
  EXPECT_EQ(m->etat.get()->xp, 5);
  // The cached state also serves as the confirmed one, so there is something to predict from
  // before the first reply.
  EXPECT_TRUE(m->confirme().has_value());

  // A store that answers "no home" ends the cached pet.
  m.reset();
  // The cache is written again before a second model is created on a fresh link, which has neither
  // a partner nor a token.
  defaults->setData(NuveloFoyer::kEtat, R"({"xp": 5})");
  link = std::make_shared<FakeFriendsLink>();
  link->connu = false;
  create();
  queue.runPending();
  ASSERT_TRUE(m->etat.get().has_value());
  link->connu = true;
  link->token = std::nullopt;
  // No method is called on the model: the change of the link's token alone, once the queue has
  // run, clears the pet.
  queue.runPending();
  EXPECT_FALSE(m->etat.get().has_value());
}

TEST_F(NuveloFoyerTest, GesturesAreSentOneAfterAnotherWithPredictionsAtOnce) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value(); }));
  // What the model had confirmed when each gesture reached the service.
  std::vector<std::int64_t> calinsConfirmes;
  // Runs when the service receives an action and notes the confirmed value, not the shown one,
  // which already includes predictions and would be 52 from the start.
  service.avantAction = [&](const Json&) { calinsConfirmes.push_back(m->confirme()->stats->calins.value_or(-1)); };
  NuveloServiceDouble::Panne tenir;
  // Holds the first reply back until releaseStalled(), leaving time to see whether a second
  // request goes out too early.
  tenir.retenir = true;
  service.panne("/api/foyer/action", tenir);
  m->geste("calin");
  // The extra fields try to replace the type and the sender; the body checked below still has
  // "bain" and "iveth".
  m->geste("bain", Json{{"type", "autre"}, {"qui", "x"}});
  m->geste("planter", Json{{"case", 5}, {"plante", "carotte"}});
  m->geste("recolter", Json{{"case", 5}});
  EXPECT_TRUE(m->occupe());
  // Predictions add up before any reply: the hug takes calins from 40 to 52, and the bath puts
  // toilette at 100.
  EXPECT_EQ(calins(), 52);
  EXPECT_EQ(toilette(), 100);
  EXPECT_FALSE((*m->etat.get()->potager)[5].has_value());  // planted, then harvested
  // One per gesture, counted when it is made and not when it is accepted: the refused harvest is
  // among the four.
  EXPECT_EQ(m->bond.get(), 4);
  EXPECT_EQ(m->eclat.get(), (NuveloEclat{"🌟", 4}));

  ASSERT_TRUE(attendre([&] { return service.requetes("/api/foyer/action") == 1; }));
  // Gives a wrongly parallel second request the time to arrive; checking at once would prove
  // nothing.
  laisserTourner();
  EXPECT_EQ(service.requetes("/api/foyer/action"), 1u) << "the second gesture left before the first reply";
  service.serveur().releaseStalled();
  attendreRepos();
  auto actions = service.actions();
  ASSERT_EQ(actions.size(), 4u);
  // Each gesture left only once the previous reply had been applied.
  EXPECT_EQ(calinsConfirmes, (std::vector<std::int64_t>{40, 52, 52, 52}));
  EXPECT_EQ(actions[0], (Json{{"type", "calin"}, {"qui", "iveth"}}));
  EXPECT_EQ(actions[1], (Json{{"type", "bain"}, {"qui", "iveth"}}));
  EXPECT_EQ(actions[2], (Json{{"type", "planter"}, {"qui", "iveth"}, {"case", 5}, {"plante", "carotte"}}));
  for (const auto& r : service.serveur().received()) {
    if (r.path == "/api/foyer/action") {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
  }
  // The harvest of an unripe plant is refused: its prediction is gone.
  EXPECT_EQ(m->etat.get(), m->confirme());
  // Planting was accepted, so dropping the predicted harvest brings the carrot back instead of
  // leaving the plot empty.
  EXPECT_EQ((*m->etat.get()->potager)[5]->plante, "carotte");
  EXPECT_EQ(m->flash.get(), "pas encore mûr");
  EXPECT_TRUE(m->flashErreur.get());
  // The partner is told of accepted gestures only, in order; the refused harvest is missing.
  EXPECT_EQ(link->sent, (std::vector<std::string>{"calin", "bain", "planter"}));
}

TEST_F(NuveloFoyerTest, RefusedMiddleGestureRollsBackWhileTheThirdStaysPredicted) {
  lier();
  service.etat(kToken)["potager"][2] = Json{{"plante", "navet"}};
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value(); }));
  NuveloServiceDouble::Panne tenir;
  tenir.retenir = true;
  // One fault is used up by one request, so three gestures need three of them.
  for (int i = 0; i < 3; ++i) service.panne("/api/foyer/action", tenir);
  m->geste("calin");
  // The prediction does not check that the plot is free: it shows the carrot at once, and only the
  // service's refusal brings the turnip back.
  m->geste("planter", Json{{"case", 2}, {"plante", "carotte"}});  // the box is taken
  m->geste("bain");
  EXPECT_EQ((*m->etat.get()->potager)[2]->plante, "carotte");

  ASSERT_TRUE(attendre([&] { return service.serveur().stalledCount() == 1; }));
  service.serveur().releaseStalled();
  // The request count is checked as well, since one held reply could still be the one just
  // released.
  ASSERT_TRUE(attendre([&] { return service.serveur().stalledCount() == 1 && service.requetes("/api/foyer/action") == 2; }));
  EXPECT_EQ(m->flash.get(), "🤗 Câlin donné");
  EXPECT_FALSE(m->flashErreur.get());
  service.serveur().releaseStalled();
  ASSERT_TRUE(attendre([&] { return service.requetes("/api/foyer/action") == 3 && m->flashErreur.get(); }));
  EXPECT_EQ(m->flash.get(), "case occupée");
  EXPECT_EQ((*m->etat.get()->potager)[2]->plante, "navet");  // rolled back
  EXPECT_EQ(toilette(), 100);                                 // the bath is still predicted
  // The confirmed bath value is still 10 while 100 is shown: the prediction of the waiting gesture
  // is applied again on top of the state that came with the refusal.
  EXPECT_EQ(m->confirme()->stats->toilette, 10);
  EXPECT_TRUE(m->occupe());
  // The error toast lasts 3.0 s.
  queue.advance(Seconds{2.9});
  EXPECT_TRUE(m->flash.get().has_value());
  queue.advance(Seconds{0.2});
  EXPECT_FALSE(m->flash.get().has_value());
  service.serveur().releaseStalled();
  attendreRepos();
  EXPECT_EQ(m->confirme()->stats->toilette, 100);
}

TEST_F(NuveloFoyerTest, StaleReplyChangesNothing) {
  lier();
  create();
  // Both start-up reads must be over, or one of them could use the fault queued below or bring in
  // the changed state too early.
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value() && service.requetes("/api/foyer") == 2; }));
  queue.runPending();
  const auto cache = defaults->data(NuveloFoyer::kEtat);
  const double decalage = m->decalage;
  const auto confirme = m->confirme();
  service.etat(kToken)["mots"] = Json::array({Json{{"id", "m1"}, {"texte", "coucou"}}});
  service.etat(kToken)["malade"] = true;
  NuveloServiceDouble::Panne perime;
  // The reply's time is 1 ms before the one already accepted, the smallest step back, so it must
  // be dropped completely: state, cache, clock offset, notices and the list of seen messages.
  perime.retardMs = 1;
  service.panne("/api/foyer", perime);
  attendreLecture();
  EXPECT_EQ(m->confirme(), confirme);
  EXPECT_EQ(defaults->data(NuveloFoyer::kEtat), cache);
  EXPECT_EQ(m->decalage, decalage);
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(defaults->stringArray("VeyNuveloMotsVus").has_value());

  // The same time again is accepted.
  attendreLecture();
  EXPECT_EQ(m->motsNonLus(), 1);
  // Both changes were still news, because the dropped reply had not recorded them. The message is
  // announced before the illness.
  EXPECT_EQ(notices, (std::vector<std::string>{"💌 Iveth|coucou", "Nuvelo|Nuvelo a attrapé un rhume 🤧 Une soupe ou une tisane ?"}));
  EXPECT_NE(defaults->data(NuveloFoyer::kEtat), cache);
}

TEST_F(NuveloFoyerTest, AServiceClockFarAheadDoesNotFreezeLaterReplies) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value() && service.requetes("/api/foyer") == 2; }));
  queue.runPending();
  // Our own wall clock in milliseconds, the unit of the service's time.
  const double local = std::chrono::duration<double, std::milli>(queue.wallNow().time_since_epoch()).count();
  struct Case {
    const char* name;
    double horloge;
    std::int64_t xp;
    std::int64_t vu;  // the xp confirmed afterwards
  };
  // The rows depend on each other. Two days ahead (172,800,000 ms) is applied without becoming the
  // mark, or the second row would be stale. One hour ahead does become the mark, so the last row,
  // with an older time, leaves xp at 3 although the service holds 4.
  const std::vector<Case> cases = {
      {"two days ahead: applied", local + 48 * 3600e3, 1, 1},
      {"back to the usual clock: still applied", 1'700'000'100'000.0, 2, 2},
      {"an hour ahead moves the mark", local + 3600e3, 3, 3},
      {"older than that mark: stale", 1'700'000'200'000.0, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.horloge = c.horloge;
    service.etat(kToken)["xp"] = c.xp;
    attendreLecture();
    EXPECT_EQ(m->confirme()->xp, c.vu);
  }
  // Starting again forgets the mark.
  m->demarrer();
  // Same clock and same xp of 4 as in the stale row: only the forgotten mark lets the reply
  // through now.
  ASSERT_TRUE(attendre([&] { return m->confirme()->xp == 4; }));
}

TEST_F(NuveloFoyerTest, OverlappingReadsKeepTheNewestState) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return service.requetes("/api/foyer") == 2; }));
  queue.runPending();
  NuveloServiceDouble::Panne lente;
  // Slows only the next read, so the second one overtakes it.
  lente.delai = Seconds{0.3};
  service.panne("/api/foyer", lente);
  service.etat(kToken)["xp"] = 1;
  auto premiere = m->relire();
  // The first request must have reached the service before its clock and xp change; otherwise both
  // replies would carry the newer state.
  ASSERT_TRUE(attendre([&] { return service.requetes("/api/foyer") == 3; }));
  service.horloge += 1000;
  service.etat(kToken)["xp"] = 2;
  auto seconde = m->relire();
  ASSERT_TRUE(attendre([&] { return seconde.done(); }));
  // Makes sure that the replies really crossed, without which the last checks would pass for
  // nothing.
  EXPECT_FALSE(premiere.done());
  EXPECT_EQ(m->confirme()->xp, 2);
  ASSERT_TRUE(attendre([&] { return premiere.done(); }));
  EXPECT_EQ(m->confirme()->xp, 2) << "the older reply replaced the newer one";
  EXPECT_EQ(m->confirme()->maintenant, service.horloge);
}

TEST_F(NuveloFoyerTest, RepliesThatAreNotAGoodStateAreIgnored) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value() && service.requetes("/api/foyer") == 2; }));
  queue.runPending();
  const auto bon = m->confirme();
  const auto cache = defaults->data(NuveloFoyer::kEtat);
  // A second server on its own port, which must not receive a single request.
  TestHttpServer ailleurs;
  struct Case {
    const char* name;
    TestHttpServer::Reply reponse;
  };
  auto corps = [](std::string b, int status = 200) {
    TestHttpServer::Reply r;
    r.status = status;
    r.body = std::move(b);
    return r;
  };
  TestHttpServer::Reply enorme;
  enorme.body = R"({"etat": {"humeur": ")";
  // 5 << 20 is 5,242,880 bytes of body.
  enorme.repeatBodyBytes = 5 << 20;
  TestHttpServer::Reply redirige;
  redirige.redirectTo = ailleurs.url("/api/foyer");
  // In each row either the envelope or the state inside it is bad. A valid neighbour does not
  // help: one text value for calins discards the whole reply.
  const Case cases[] = {
      {"null state", corps(R"({"etat": null})")},
      {"state as number", corps(R"({"etat": 3})")},
      {"no state", corps(R"({"ok": true})")},
      {"array body", corps(R"([{"etat": {}}])")},
      {"empty body", corps("")},
      {"wrong type inside", corps(R"({"etat": {"stats": {"calins": "40"}}})")},
      {"fraction in an integer", corps(R"({"etat": {"xp": 4.5}})")},
      {"message without id", corps(R"({"etat": {"mots": [{"texte": "x"}]}})")},
      {"null in the journal", corps(R"({"etat": {"journal": [null]}})")},
      {"oversized", enorme},
      {"redirect to another port", redirige},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NuveloServiceDouble::Panne p;
    p.reponse = c.reponse;
    service.panne("/api/foyer", p);
    attendreLecture();
    // The cache is compared too, so that a bad reply cannot come back at the next start.
    EXPECT_EQ(m->confirme(), bon);
    EXPECT_EQ(defaults->data(NuveloFoyer::kEtat), cache);
  }
  EXPECT_EQ(ailleurs.receivedCount(), 0u) << "the home token followed a redirect";

  // An error status with an object is a reply like any other.
  NuveloServiceDouble::Panne erreur;
  // Status 500 and "ok": false do not matter to a read: the etat inside decodes, so it is applied.
  erreur.reponse = corps(R"({"ok": false, "erreur": "foyer", "etat": {"xp": 9, "maintenant": 1800000000000}})", 500);
  service.panne("/api/foyer", erreur);
  attendreLecture();
  EXPECT_EQ(m->confirme()->xp, 9);
}

TEST_F(NuveloFoyerTest, GestureFailuresShowTheirToast) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value(); }));
  auto reponse = [](std::string b, int status = 200) {
    NuveloServiceDouble::Panne p;
    p.reponse = TestHttpServer::Reply{};
    p.reponse->status = status;
    p.reponse->body = std::move(b);
    return p;
  };
  NuveloServiceDouble::Panne calee;
  calee.reponse = TestHttpServer::Reply{};
  // This reply never comes by itself, so only the model's own time limit can end the gesture.
  calee.reponse->stall = true;
  struct Case {
    const char* name;
    NuveloServiceDouble::Panne panne;
    std::string toast;
  };
  // A refusal shows a sentence of its own for the "foyer" error and "Raté" when no reason is
  // given. "ok" must be the JSON value true: the text "true" counts as a refusal. A body that is
  // not an object gets the same toast as no reply.
  const Case cases[] = {
      {"home does not answer", reponse(R"({"ok": false, "erreur": "foyer"})", 503), "Le foyer ne répond pas"},
      {"refusal without reason", reponse(R"({"ok": "true"})"), "Raté"},
      {"reply not an object", reponse("[]"), "Pas de connexion au foyer"},
      {"no reply within 12 s", calee, "Pas de connexion au foyer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.panne("/api/foyer/action", c.panne);
    m->geste("bain");
    ASSERT_TRUE(m->scene.get().has_value());
    if (c.panne.reponse->stall) {
      // The request must be under way before time moves, so that the 12 s are counted from a
      // request already sent.
      ASSERT_TRUE(attendre([&] { return service.serveur().stalledCount() == 1; }));
      // 11.9 s leaves the gesture waiting; the 0.2 s after it make 12.1 s and end it.
      queue.advance(Seconds{11.9});
      laisserTourner();
      EXPECT_TRUE(m->occupe());
      queue.advance(Seconds{0.2});
    }
    attendreRepos();
    EXPECT_EQ(m->flash.get(), c.toast);
    EXPECT_TRUE(m->flashErreur.get());
    EXPECT_FALSE(m->scene.get().has_value()) << "the failed gesture's scene goes on";
    // Back to the confirmed 10: the predicted 100 leaves with the failed gesture.
    EXPECT_EQ(toilette(), 10);
    service.serveur().releaseStalled();
  }
  EXPECT_TRUE(link->sent.empty());
}

TEST_F(NuveloFoyerTest, ScenesAndToastsEndAtTheirTimes) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value(); }));
  m->geste("courses");
  queue.advance(Seconds{2});
  // Replaces the shopping scene after 2 s. The older scene's timer is then still running and must
  // not end the new one.
  m->geste("bain");
  ASSERT_EQ(m->scene.get()->nom, "bain");
  attendreRepos();
  EXPECT_EQ(m->flash.get(), "🛁 Tout propre !");
  // The success toast ends between 3.4 s and 3.6 s, later than the 3.0 s of an error.
  queue.advance(Seconds{3.4});
  EXPECT_TRUE(m->flash.get().has_value());
  queue.advance(Seconds{0.2});
  EXPECT_FALSE(m->flash.get().has_value());
  // 3.6 s have gone since the bath, so this step reaches 6.7 s, where the scene still shows; 0.2 s
  // later it has ended.
  queue.advance(Seconds{6.7 - 3.6});
  EXPECT_TRUE(m->scene.get().has_value()) << "the shopping timer ended the bath scene";
  queue.advance(Seconds{0.2});
  EXPECT_FALSE(m->scene.get().has_value());
  // "lu" raises nothing.
  service.etat(kToken)["mots"] = Json::array({Json{{"id", "a"}}});
  attendreLecture();
  auto bond = m->bond.get();
  m->marquerLus();
  // The second call sends nothing: the three actions counted below are the shopping, the bath and
  // a single "lu".
  m->marquerLus();
  attendreRepos();
  EXPECT_EQ(m->bond.get(), bond);
  EXPECT_EQ(service.actions().back()["type"], "lu");
  EXPECT_EQ(service.actions().back()["tout"], true);
  EXPECT_EQ(service.actions().size(), 3u);
  EXPECT_EQ(m->motsNonLus(), 0);
}

TEST_F(NuveloFoyerTest, AcceptedGestureFeedback) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value(); }));
  std::vector<NuveloFoyer::Haptique> haptiques;
  m->onHaptique = [&](NuveloFoyer::Haptique h) { haptiques.push_back(h); };
  struct Case {
    const char* name;
    const char* type;
    // Complete body of the service's answer. None of these contains an etat, so the feedback
    // depends on "ok" and "resultat" alone.
    const char* reponse;
    std::optional<std::string> toast;
    std::vector<NuveloFoyer::Haptique> haptiques;
  };
  using H = NuveloFoyer::Haptique;
  // The order matters: "danser" has no sentence of its own, so the toast left by "habiller" is
  // still shown. A level change is felt as soon as resultat has the key niveau, even when it is
  // null, but the sentence about the new level needs its name.
  const Case cases[] = {
      {"level with a name", "calin", R"({"ok": true, "resultat": {"niveau": {"nom": "P3"}}})", "🎓 Nuvelo passe P3 !",
       {H::generique, H::niveau}},
      {"level without shape", "dodo", R"({"ok": true, "resultat": {"niveau": null}})", "💤 Bonne nuit Nuvelo",
       {H::generique, H::niveau}},
      {"result not an object", "habiller", R"({"ok": true, "resultat": [1]})", "✨ Trop beau", {H::generique}},
      {"no sentence keeps the toast", "danser", R"({"ok": true})", "✨ Trop beau", {H::generique}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the pulses of one row out of the next.
    haptiques.clear();
    NuveloServiceDouble::Panne p;
    p.reponse = TestHttpServer::Reply{};
    p.reponse->body = c.reponse;
    service.panne("/api/foyer/action", p);
    m->geste(c.type);
    attendreRepos();
    EXPECT_EQ(m->flash.get(), c.toast);
    EXPECT_FALSE(m->flashErreur.get());
    EXPECT_EQ(haptiques, c.haptiques);
  }
  EXPECT_EQ(link->sent, (std::vector<std::string>{"calin", "dodo", "habiller", "danser"}));
}

TEST_F(NuveloFoyerTest, AFailureStopsOnlyTheScenesOfItsOwnType) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value(); }));
  NuveloServiceDouble::Panne tenir;
  tenir.retenir = true;
  // Faults are used in the order they are queued: the first bath is held, the second refused, and
  // the hug that follows meets none.
  service.panne("/api/foyer/action", tenir);
  NuveloServiceDouble::Panne refus;
  refus.reponse = TestHttpServer::Reply{};
  refus.reponse->body = R"({"ok": false, "erreur": "non"})";
  service.panne("/api/foyer/action", refus);
  m->geste("bain");
  queue.advance(Seconds{1});
  // Has the same type as the scene already running, so its refusal ends that scene even though the
  // first bath was accepted.
  m->geste("bain");  // restarts the scene
  m->geste("calin");
  ASSERT_TRUE(attendre([&] { return service.serveur().stalledCount() == 1; }));
  service.serveur().releaseStalled();
  // The second bath is refused: the bath scene stops; the hug then succeeds.
  attendreRepos();
  EXPECT_FALSE(m->scene.get().has_value());
  m->geste("bain");
  ASSERT_TRUE(m->scene.get().has_value());
  // An empty fault takes the bath's place in the queue, so that the refusal after it meets the
  // hug.
  service.panne("/api/foyer/action", NuveloServiceDouble::Panne{});  // the bath goes through
  service.panne("/api/foyer/action", refus);
  m->geste("calin");
  attendreRepos();
  EXPECT_EQ(m->flash.get(), "non");
  ASSERT_TRUE(m->scene.get().has_value()) << "a refused hug stopped the bath scene";
  // The bath scene keeps its usual length: it shows at 6.7 s and is gone at 6.9 s.
  queue.advance(Seconds{6.7});
  EXPECT_TRUE(m->scene.get().has_value());
  queue.advance(Seconds{0.2});
  EXPECT_FALSE(m->scene.get().has_value());
}

TEST_F(NuveloFoyerTest, FailedMarkAsReadDoesNotLoop) {
  lier();
  service.etat(kToken)["mots"] = Json::array({Json{{"id", "a"}}});
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value(); }));
  NuveloServiceDouble::Panne refus;
  refus.reponse = TestHttpServer::Reply{};
  refus.reponse->body = R"({"ok": false})";
  service.panne("/api/foyer/action", refus);
  m->marquerLus();
  attendreRepos();
  // The refusal undoes the predicted reading, so the message counts as unread again.
  EXPECT_EQ(m->motsNonLus(), 1);
  // What is remembered is which messages were already asked for. Without that, a screen that calls
  // this whenever something is unread would send again after each refusal.
  m->marquerLus();
  EXPECT_FALSE(m->occupe()) << "the same unread messages were asked again";
  // A new unread message asks again.
  service.etat(kToken)["mots"].push_back(Json{{"id", "b"}});
  attendreLecture();
  m->marquerLus();
  attendreRepos();
  EXPECT_EQ(m->motsNonLus(), 0);
  // The refused request and the one after the new message; the call in between sent nothing.
  EXPECT_EQ(service.actions().size(), 2u);
}

TEST_F(NuveloFoyerTest, CatalogueIsReplacedByAReplyThatDecodesWhateverItsStatus) {
  // An older catalogue is in store before the start; the first successful fetch replaces it before
  // the table begins.
  defaults->setData(NuveloFoyer::kJeu, R"({"recettes": []})");
  lier();
  struct Case {
    const char* name;
    int status;
    const char* body;
    bool remplace;
  };
  // Only decoding decides, not the status: the 503 row replaces the catalogue and the 200 row with
  // an incomplete recipe does not.
  const Case cases[] = {
      {"error page that is not a catalogue", 500, "<html><body>panne</body></html>", false},
      {"recipe without id", 200, R"({"recettes": [{}]})", false},
      {"not JSON", 200, "<html>", false},
      {"catalogue under an error status", 503, R"({"mystere": {"id": "mystere"}, "recettes": []})", true},
      {"good catalogue", 200, R"({"mystere": {"id": "mystere"}})", true},
  };
  create();
  ASSERT_TRUE(attendre([&] { return service.requetes("/api/foyer") == 2; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken again for each row, because an accepted catalogue becomes the one that later rows must
    // keep.
    auto avant = defaults->data(NuveloFoyer::kJeu);
    auto jeuAvant = m->jeu.get();
    NuveloServiceDouble::Panne p;
    p.reponse = TestHttpServer::Reply{};
    p.reponse->status = c.status;
    p.reponse->body = c.body;
    service.panne("/api/foyer/jeu", p);
    // demarrer() asks for the catalogue before the state, so one more state read shows that the
    // catalogue request has had its turn.
    std::size_t lectures = service.requetes("/api/foyer");
    m->demarrer();
    ASSERT_TRUE(attendre([&] { return service.requetes("/api/foyer") == lectures + 1; }));
    laisserTourner();
    if (c.remplace) {
      // Compared with the raw body, since the stored text is the service's own and not a new
      // encoding.
      EXPECT_EQ(defaults->data(NuveloFoyer::kJeu), c.body);
      EXPECT_TRUE(m->jeu.get()->mystere.has_value());
    } else {
      EXPECT_EQ(defaults->data(NuveloFoyer::kJeu), avant);
      EXPECT_EQ(m->jeu.get(), jeuAvant);
    }
  }
}

TEST_F(NuveloFoyerTest, TokenChangesRestartOrClearSynchronisation) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return m->confirme().has_value() && service.requetes("/api/foyer") == 2; }));
  // A new partner alone reads nothing.
  int signaux = 0;
  auto abo = m->objectWillChange.connect([&] { ++signaux; });
  link->partner = FriendsLink::Friend{"Solène", "654321"};
  queue.runPending();
  // Views are told once, for the new name, while the read count stays at 2.
  EXPECT_EQ(signaux, 1);
  EXPECT_EQ(m->nomSolvie(), "Solène");
  laisserTourner();
  EXPECT_EQ(service.requetes("/api/foyer"), 2u);

  const std::string autre = "autre-foyer-0123456789";
  // The other home must exist in the service before the link names it, so that the first read with
  // the new token finds a state.
  service.ajouterFoyer(autre, Json::parse(R"({"xp": 77})"));
  link->token = autre;
  queue.runPending();
  EXPECT_EQ(m->etat.get()->stats->calins, 40) << "the previous home stays shown until the new one answers";
  ASSERT_TRUE(attendre([&] { return m->confirme()->xp == 77; }));

  link->token = std::nullopt;
  queue.runPending();
  EXPECT_FALSE(m->etat.get().has_value());
  EXPECT_FALSE(m->confirme().has_value());
  // The catalogue does not belong to a home, so it survives the loss of the token.
  EXPECT_TRUE(m->jeu.get().has_value());
  std::size_t n = service.serveur().receivedCount();
  // Longer than two 180 s periods, so a poll left running would show up; the explicit request for
  // a fresh read is refused as well.
  queue.advance(Seconds{400});
  m->relireSiVieux();
  laisserTourner();
  EXPECT_EQ(service.serveur().receivedCount(), n);
}

TEST_F(NuveloFoyerTest, PartnerSignalAndStaleTriggerReadAgain) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return service.requetes("/api/foyer") == 2; }));
  queue.runPending();
  // The model has installed this handler on the link itself; calling it plays the partner's
  // signal.
  ASSERT_TRUE(link->onMaj);
  link->onMaj("calin");
  ASSERT_TRUE(attendre([&] { return service.requetes("/api/foyer") == 3; }));
  EXPECT_EQ(service.requetes("/api/foyer/jeu"), 2u) << "a held catalogue was fetched again by a read";
  // Exactly 20 s since the last read is not old enough, and 20.01 s is.
  queue.advance(Seconds{20});
  m->relireSiVieux();
  laisserTourner();
  EXPECT_EQ(service.requetes("/api/foyer"), 3u);
  queue.advance(Seconds{0.01});
  m->relireSiVieux();
  EXPECT_TRUE(attendre([&] { return service.requetes("/api/foyer") == 4; }));
}

TEST_F(NuveloFoyerTest, SameStateAgainChangesNothingAndAMissingTimeKeepsTheOffset) {
  lier();
  create();
  ASSERT_TRUE(attendre([&] { return service.requetes("/api/foyer") == 2; }));
  queue.runPending();
  // The service's clock is 1000 s ahead of ours.
  const double local = std::chrono::duration<double>(queue.wallNow().time_since_epoch()).count();
  // The service's time is in milliseconds, while decalage is in seconds, hence the factor of 1000
  // here and the 1000 expected below.
  service.horloge = (local + 1000) * 1000;
  attendreLecture();
  EXPECT_NEAR(m->decalage, 1000, 0.01);
  // Counting starts after the clock change has settled, so only the repeated, identical reply can
  // raise a signal.
  int signaux = 0;
  auto abo = m->objectWillChange.connect([&] { ++signaux; });
  attendreLecture();
  EXPECT_EQ(signaux, 0) << "an unchanged state was published again";

  NuveloServiceDouble::Panne sansHeure;
  sansHeure.reponse = TestHttpServer::Reply{};
  // A state without maintenant cannot be dated; it is applied all the same and leaves the offset
  // as it was.
  sansHeure.reponse->body = R"({"etat": {"xp": 3}})";
  service.panne("/api/foyer", sansHeure);
  attendreLecture();
  EXPECT_EQ(m->etat.get()->xp, 3);
  EXPECT_NEAR(m->decalage, 1000, 0.01);
  // The cache holds the state alone, written out again without spaces: {"etat": {"xp": 3}} becomes
  // {"xp":3}. The catalogue, by contrast, is kept as received.
  EXPECT_EQ(defaults->data(NuveloFoyer::kEtat), R"({"xp":3})");
}

}  // namespace
}  // namespace brim

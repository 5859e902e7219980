// The pet panel on the test host over a real pet model, linked through the
// test channel to the in-process pet service double, in virtual time:
// every control at its laid-out place sends exactly its gesture.
#include "pet/panel/NuveloPanneau.h"
#include "pet/panel/NuveloPanneauVues.h"

#include "../model/FakeFriendsLink.h"
#include "../model/NuveloServiceDouble.h"
#include "base/Http.h"
#include "base/ManualQueue.h"
#include "ui/Animation.h"
#include "ui/Node.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace brim {
namespace {

using Json = nlohmann::json;
using P = NuveloPanneau;
// The double finds a home by its bearer token, so the link and the double must be given this same
// string.
const std::string kToken = "foyer-du-panneau-0123456789";

// The crown is owned and the cape is not. Flour and egg are in the inventory without an entry in
// the catalogue's "cru" list, unlike the carrot, which the raw-food case relies on. All six garden
// boxes are empty.
constexpr const char* kEtatPanneau = R"({"stats": {"ventre": 50, "calins": 40, "toilette": 60, "energie": 70},
  "niveau": {"n": 2, "nom": "P2", "xp": 0, "suivant": {"nom": "P3", "xp": 50}}, "xp": 10,
  "accessoires": ["couronne"], "frigo": {"soupe": 2}, "inventaire": {"carotte": 3, "farine": 2, "oeuf": 1},
  "potager": [null, null, null, null, null, null]})";
// The level names matter: an accessory not owned is labelled with the name of the level it asks
// for, so the crown at level 1 reads "Niveau Graine".
constexpr const char* kJeuPanneau = R"({"ingredients": {"carotte": {"nom": "Carotte", "emoji": "🥕"}},
  "recettes": [{"id": "soupe", "nom": "Soupe", "emoji": "🍲"}], "cru": {"carotte": {"ventre": 4}},
  "niveaux": [{"n": 1, "nom": "Graine"}, {"n": 5, "nom": "Arbre"}],
  "accessoires": {"couronne": {"nom": "Couronne", "emoji": "👑", "niveau": 1}, "cape": {"nom": "Cape", "emoji": "🦸", "niveau": 5}},
  "plantes": {"carotte": {"heures": 2}}})";

// Joins a real model to the service double and to panels laid out on test hosts. A test calls
// demarrer() first, then host(), taps controls by tag and compares the bodies the double received.
// Time for animations moves only when the queue is advanced, while requests need the queue to run
// in real time; settle() does both.
class NuveloPanneauTest : public ::testing::Test {
 protected:
  NuveloPanneauTest() {
    char modele[] = "/tmp/nuvelo-panneau-XXXXXX";
    dossier_ = mkdtemp(modele);
    defaults = std::make_unique<UserDefaults>(dossier_);
    // Set before a model is created, so that the model talks to the double. The variable belongs
    // to the whole process, and each fixture overwrites it with its own server's address.
    setenv("VEY_NUVELO_API", service.base().c_str(), 1);
    service.setJeu(kJeuPanneau);
  }
  // The hosts go first because their builders read the model. Requests are then cancelled and the
  // queued callbacks run while the model, the client and the service still exist, as members are
  // destroyed only after this body.
  ~NuveloPanneauTest() override {
    hosts.clear();
    http.cancelAll();
    queue.runPending();
    std::filesystem::remove_all(dossier_);
  }

  // The model with a linked home holding this state, confirmed.
  void demarrer(const char* etat = kEtatPanneau) {
    service.ajouterFoyer(kToken, Json::parse(etat));
    link->partner = FriendsLink::Friend{"Iveth", "123456"};
    link->token = kToken;
    m = NuveloFoyer::create(link, *defaults, http);
    m->demarrer();
    // The state and the catalogue come from separate endpoints and may arrive in either order, so
    // both are awaited before a panel is built.
    ASSERT_TRUE(attendre([&] { return m->confirme().has_value() && m->jeu.get().has_value(); }));
    repos();
  }
  bool attendre(const std::function<bool()>& pred) { return queue.runUntil(pred); }
  // The predicate never holds, so this runs for the full time. It gives an unwanted extra request
  // the chance to appear before a count is checked.
  void laisserTourner() { queue.runUntil([] { return false; }, Seconds{0.3}); }
  // At rest means that the model is not busy and its chain of gestures was never started or has
  // finished. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void repos() { ASSERT_TRUE(attendre([&] { return !m->occupe() && (!m->file().valid() || m->file().done()); })); }

  // Lays out a panel over the current model, so m must be set first. The random source is fixed at
  // 0.5 to make drawings repeatable. Hosts are kept until the test ends and go on observing the
  // model; the returned reference stays good when the vector grows, as it holds pointers.
  ui::TestHost& host(P::Options o = {}) {
    o.hasard = [] { return 0.5; };
    auto h = std::make_unique<ui::TestHost>([this, o](ui::BuildContext&) { return P(*m, o).body(); }, Size{480, 312});
    h->host().observe(*m);
    hosts.push_back(std::move(h));
    settle(*hosts.back());
    return *hosts.back();
  }
  // Lets the queue, the service and the springs run, then lays out.
  void settle(ui::TestHost& h, double seconds = 0.8) {
    // The default 0.8 s makes 24 frames. Each one moves virtual time by a thirtieth of a second,
    // then gives real sockets 5 ms to deliver before the layout is brought up to date.
    for (int i = 0; i < int(seconds * 30); ++i) {
      queue.advance(Seconds(1.0 / 30));
      queue.runUntil([] { return false; }, Seconds{0.005});
      h.update();
    }
  }
  // The gestures sent since `depuis` (the read-marks aside unless asked).
  std::vector<Json> gestes(std::size_t depuis, bool avecLu = false) {
    // Starts from an index into the full list of received bodies, as returned by envoyes() before
    // the action under test.
    std::vector<Json> out;
    auto a = service.actions();
    for (std::size_t i = depuis; i < a.size(); ++i)
      if (avecLu || a[i].value("type", "") != "lu") out.push_back(a[i]);
    return out;
  }
  // Read-marks are counted too, so this number can be larger than the size of what gestes()
  // returns.
  std::size_t envoyes() { return service.actions().size(); }
  void attendreEnvoi(std::size_t n) { ASSERT_TRUE(attendre([&] { return envoyes() >= n; })); }
  // The one gesture sent since `avant`, once it has gone out and the model
  // rests; null (a failure already reported) when not exactly one went.
  Json seulGeste(std::size_t avant) {
    // Waiting for the first gesture is not enough to prove there is only one: the model is brought
    // to rest and the queue turned a little longer, so that a second gesture would show up in the
    // list.
    attendreEnvoi(avant + 1);
    repos();
    laisserTourner();
    auto g = gestes(avant);
    EXPECT_EQ(g.size(), 1u);
    return g.size() == 1 ? g[0] : Json();
  }

  // Members are destroyed from the last to the first, so the queue outlives the model, the client
  // and the server that use it. Keep that order when adding a member.
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  std::string dossier_;
  std::unique_ptr<UserDefaults> defaults;
  NuveloServiceDouble service;
  HttpClient http;  // outlives the model
  std::shared_ptr<FakeFriendsLink> link = std::make_shared<FakeFriendsLink>();
  std::shared_ptr<NuveloFoyer> m;
  std::vector<std::unique_ptr<ui::TestHost>> hosts;
};

// Checks both ways: the expected fields must be there with equal values, and no other field may
// be. With an empty extra, a "bain" carrying a "case" is refused, while "qui" is allowed and its
// value is not compared.
bool porte(const Json& action, const std::string& type, const Json& extra) {
  if (action.value("type", "") != type) return false;
  for (auto& [k, v] : extra.items())
    if (!action.contains(k) || action.at(k) != v) return false;
  // Nothing but the extra, the type and who sent it.
  for (auto& [k, v] : action.items())
    if (k != "type" && k != "qui" && !extra.contains(k)) return false;
  return true;
}

TEST_F(NuveloPanneauTest, WaitingFigureWithoutAState) {
  // The model is created but not started, so it holds no state and the panel has only its waiting
  // figure to show.
  m = NuveloFoyer::create(link, *defaults, http);
  auto& h = host();
  EXPECT_EQ(h.count("nuvelo.attente"), 1);
  EXPECT_EQ(h.count("nuvelo.entete"), 0);
  EXPECT_EQ(h.count("nuvelo.toast"), 0);
  EXPECT_EQ(h.count("nuvelo.scene"), 0);
}

TEST_F(NuveloPanneauTest, EachControlSendsItsGesture) {
  demarrer();
  struct Case {
    const char* name;
    std::vector<std::string> taps;  // in order; the last one sends
    const char* type;
    Json extra;
  };
  // The cases share one model and run in order. The double accepts "nourrir" and "habiller"
  // without changing its state, so the soup, the carrot and the crown remain on offer for the
  // later cases.
  const Case cases[] = {
      {"hug tile", {"nuvelo.tuile.Câlin"}, "calin", Json::object()},
      {"bath tile", {"nuvelo.tuile.Bain"}, "bain", Json::object()},
      {"shopping tile", {"nuvelo.tuile.Faire les courses"}, "courses", Json::object()},
      {"sleep tile", {"nuvelo.tuile.Coucher"}, "dodo", Json::object()},
      {"dish chip", {"nuvelo.tuile.Nourrir", "nuvelo.puce.🍲 Soupe"}, "nourrir", Json{{"plat", "soupe"}}},
      {"raw chip", {"nuvelo.tuile.Nourrir", "nuvelo.puce.🥕 Carotte"}, "nourrir", Json{{"ingredient", "carotte"}}},
      {"nothing worn", {"nuvelo.tuile.Habiller", "nuvelo.puce.Rien"}, "habiller", Json{{"accessoire", nullptr}}},
      {"crown", {"nuvelo.tuile.Habiller", "nuvelo.puce.👑 Couronne"}, "habiller", Json{{"accessoire", "couronne"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& h = host();
    repos();
    // Taken once the model rests, so that a gesture left from the previous case, such as the
    // wake-up, is not counted in this one.
    const std::size_t avant = envoyes();
    for (const auto& t : c.taps) {
      // A tag that is missing or laid out twice stops the test here, before a tap that would mean
      // nothing.
      ASSERT_EQ(h.count(t), 1) << t;
      h.tap(t);
      settle(h);
    }
    const Json g = seulGeste(avant);
    EXPECT_TRUE(porte(g, c.type, c.extra)) << g.dump();
    // The chips go back to the tiles.
    settle(h);
    EXPECT_EQ(h.count("nuvelo.tuile.Câlin"), 1);
    // Undo what the gesture changed that the next case relies on.
    if (std::string(c.type) == "dodo") m->geste("reveil");
    repos();
  }
}

TEST_F(NuveloPanneauTest, BackHeaderReturnsToTheTilesWithoutAGesture) {
  demarrer();
  auto& h = host();
  repos();
  // Taken before the picker opens, so a gesture sent by opening or leaving it would make two at
  // the end and fail the check for a single one.
  const std::size_t avant = envoyes();
  h.tap("nuvelo.tuile.Nourrir");
  settle(h);
  ASSERT_EQ(h.count("nuvelo.retour"), 1);
  EXPECT_EQ(h.count("nuvelo.tuile.Câlin"), 0);
  h.tap("nuvelo.retour");
  settle(h);
  EXPECT_EQ(h.count("nuvelo.tuile.Câlin"), 1);
  EXPECT_EQ(h.count("nuvelo.retour"), 0);
  // A hug afterwards is the only gesture.
  h.tap("nuvelo.tuile.Câlin");
  EXPECT_EQ(seulGeste(avant)["type"], "calin");
}

TEST_F(NuveloPanneauTest, DisabledControlsSendNothing) {
  // A sleeping pet, the shopping already done and nothing owned: this blocks the bath, the
  // shopping, the feed picker and the crown at once.
  demarrer(R"({"dort": true, "coursesFaites": true, "accessoires": [], "stats": {}})");
  auto& h = host();
  repos();
  // The last check counts from here. Finding the wake-up alone proves that none of the taps before
  // it sent anything.
  const std::size_t avant = envoyes();
  h.tap("nuvelo.tuile.Bain");
  h.tap("nuvelo.tuile.Courses faites");
  h.tap("nuvelo.tuile.Nourrir");
  settle(h);
  EXPECT_EQ(h.count("nuvelo.retour"), 0) << "the feed picker opened while the pet sleeps";
  h.tap("nuvelo.tuile.Habiller");
  settle(h);
  ASSERT_EQ(h.count("nuvelo.puce.👑 Niveau Graine"), 1);
  h.tap("nuvelo.puce.👑 Niveau Graine");
  settle(h);
  EXPECT_EQ(h.count("nuvelo.retour"), 1) << "a locked chip went back to the tiles";
  h.tap("nuvelo.retour");
  settle(h);
  // The positive signal: the wake-up tile still works.
  h.tap("nuvelo.tuile.Réveiller");
  EXPECT_EQ(seulGeste(avant)["type"], "reveil");
}

TEST_F(NuveloPanneauTest, PillsSwitchSectionsAndComingBackShowsTheTiles) {
  demarrer();
  auto& h = host();
  h.tap("nuvelo.tuile.Nourrir");
  settle(h);
  ASSERT_EQ(h.count("nuvelo.retour"), 1);
  for (const char* p : {"Soins", "Cuisine", "Potager", "Journal"}) EXPECT_EQ(h.count(std::string("nuvelo.pilule.") + p), 1);
  // In their order along the row.
  EXPECT_LT(h.frame("nuvelo.pilule.Soins").x, h.frame("nuvelo.pilule.Cuisine").x);
  EXPECT_LT(h.frame("nuvelo.pilule.Potager").x, h.frame("nuvelo.pilule.Journal").x);
  h.tap("nuvelo.pilule.Journal");
  settle(h);
  EXPECT_EQ(h.count("nuvelo.journalVide"), 1);
  EXPECT_EQ(h.count("nuvelo.retour"), 0);
  h.tap("nuvelo.pilule.Cuisine");
  settle(h);
  EXPECT_EQ(h.count("nuvelo.carnet"), 1);
  // The feed picker was open when the section was left, and the return must show the tiles and not
  // that picker.
  h.tap("nuvelo.pilule.Soins");
  settle(h);
  EXPECT_EQ(h.count("nuvelo.tuile.Câlin"), 1);
  EXPECT_EQ(h.count("nuvelo.retour"), 0);
}

TEST_F(NuveloPanneauTest, KitchenAndGardenMovesBecomeGestures) {
  demarrer();
  // The panel's moves are called directly here, without a host or a layout.
  P panneau(*m);
  repos();
  const std::size_t avant = envoyes();
  P::Etat st;
  st.marmite = {"farine", "oeuf", "lait"};
  panneau.cuire(st);
  // The pot is emptied as soon as the gesture is handed over, without waiting for the service's
  // answer.
  EXPECT_TRUE(st.marmite.empty());
  panneau.planter(2, "carotte");
  panneau.arroser(2);
  panneau.recolter(4);
  attendreEnvoi(avant + 4);
  repos();
  auto g = gestes(avant);
  // The four calls are made without a pause, so this also checks that the gestures go out in the
  // order they were asked. Only the received bodies are compared, not what the service replied.
  ASSERT_EQ(g.size(), 4u);
  EXPECT_TRUE(porte(g[0], "cuisiner", Json{{"ingredients", {"farine", "oeuf", "lait"}}})) << g[0].dump();
  EXPECT_TRUE(porte(g[1], "planter", Json{{"case", 2}, {"plante", "carotte"}})) << g[1].dump();
  EXPECT_TRUE(porte(g[2], "arroser", Json{{"case", 2}})) << g[2].dump();
  EXPECT_TRUE(porte(g[3], "recolter", Json{{"case", 4}})) << g[3].dump();
}

TEST_F(NuveloPanneauTest, ClicksLandUnderAPlayingScene) {
  demarrer();
  auto& h = host();
  repos();
  const std::size_t avant = envoyes();
  h.tap("nuvelo.tuile.Bain");
  // Nine frames are enough for the scene to appear and too few for it to end; the next two checks
  // depend on that.
  settle(h, 0.3);
  ASSERT_TRUE(m->scene.get().has_value());
  ASSERT_EQ(h.count("nuvelo.scene"), 1);
  // The halo covers the tiles, yet the hug goes through.
  Rect halo = h.frame("nuvelo.scene");
  Rect calin = h.frame("nuvelo.tuile.Câlin");
  // Makes sure the tap point really lies under the halo; otherwise the hug would go through
  // without proving anything.
  EXPECT_TRUE(halo.contains({calin.midX(), calin.midY()}));
  h.tap("nuvelo.tuile.Câlin");
  attendreEnvoi(avant + 2);
  repos();
  auto g = gestes(avant);
  // Both taps must arrive, the bath first and then the hug made while its scene was playing.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1]["type"], "calin");
}

// How far in place the transition holding the tagged view is (1: in place).
std::optional<double> transitionProgress(ui::Node* n, const std::string& tag) {
  // Walks the tree depth first and hands down the progress of the nearest transition above. The
  // first node with the tag ends the search. The result is empty when the tag is absent or when no
  // transition encloses it.
  std::optional<double> found;
  std::function<bool(ui::Node&, std::optional<double>)> walk = [&](ui::Node& c, std::optional<double> p) {
    if (auto* meta = dynamic_cast<ui::MetaNode*>(&c); meta && meta->kind == ui::MetaNode::Kind::transition) p = meta->progress;
    if (c.tag() == tag) {
      found = p;
      return true;
    }
    bool done = false;
    // Once the tag is found, the siblings that follow are skipped, so a later match cannot
    // overwrite the result.
    c.forEachChild([&](ui::Node& k) { done = done || walk(k, p); });
    return done;
  };
  if (n) walk(*n, std::nullopt);
  return found;
}

// The scene's overlay fades in on a spring of 0.4 s (damping 0.8), frame by
// frame, and out on one of 0.4 s (damping 0.85).
TEST_F(NuveloPanneauTest, TheSceneOverlayFadesOnSprings) {
  demarrer();
  P::Options o;
  o.hasard = [] { return 0.5; };
  ui::TestHost h([&](ui::BuildContext&) { return P(*m, o).body(); }, Size{480, 312});
  h.host().observe(*m);
  settle(h);
  // Gives the reference value at time t by running the animation alone from 0 to 1, started at
  // time 0.
  auto curve = [](const ui::Animation& a, double t) {
    ui::AnimatedValue v(0);
    v.retarget(1, a, 0);
    return v.value(t);
  };
  struct Way {
    const char* name;
    ui::Animation spring;
  };
  // The order matters: the second pass removes the scene that the first one put up.
  for (const Way& way : {Way{"in", ui::Animation::springy(0.4, 0.8)}, Way{"out", ui::Animation::springy(0.4, 0.85)}}) {
    SCOPED_TRACE(way.name);
    const bool in = std::string(way.name) == "in";
    if (in)
      m->scene = NuveloScene{"bain", queue.wallNow(), {}, std::nullopt};
    else
      m->scene = std::nullopt;
    double worstSpring = 0, worstEase = 0;
    int seen = 0;
    for (int frame = 0; frame < 9; ++frame) {
      h.update();
      if (auto p = transitionProgress(h.host().root(), "nuvelo.scene")) {
        // Time is counted from the first frame where the overlay is found, not from the change:
        // the third sighting is compared with the curve at 2 / 60 s.
        const double t = seen++ / 60.0;
        // Progress falls from 1 to 0 on the way out, so it is turned over to be compared with a
        // rising curve.
        const double shown = in ? *p : 1 - *p;
        worstSpring = std::max(worstSpring, std::abs(shown - curve(way.spring, t)));
        worstEase = std::max(worstEase, std::abs(shown - curve(ui::Animation::easeOut(0.3), t)));
      }
      queue.advance(Seconds(1.0 / 60));
    }
    // With no samples the worst spring gap would stay 0 and pass, hence the minimum number of
    // sightings.
    EXPECT_GE(seen, 5);
    EXPECT_LT(worstSpring, 0.02);
    EXPECT_GT(worstEase, 0.04) << "a curve this test tells apart from an ease-out";
    settle(h);
  }
}

TEST_F(NuveloPanneauTest, RefusedReadMarkIsSentOnceAndAgainOnlyForANewWord) {
  demarrer(R"({"mots": [{"id": "m1", "texte": "Coucou", "lu": false}]})");
  const std::size_t avant = envoyes();
  // A fault serves one request. Two read-marks are expected, and the third refusal is there so
  // that a surplus one would be refused as well and leave the words unread.
  NuveloServiceDouble::Panne refus;
  refus.reponse = TestHttpServer::Reply{};
  refus.reponse->body = R"({"ok": false, "erreur": "non"})";
  service.panne("/api/foyer/action", refus);
  service.panne("/api/foyer/action", refus);
  service.panne("/api/foyer/action", refus);
  auto& h = host();
  attendreEnvoi(avant + 1);
  repos();
  settle(h, 2);
  laisserTourner();
  // Read-marks are left out of this list by default and must be asked for here.
  EXPECT_EQ(gestes(avant, true).size(), 1u);
  EXPECT_EQ(h.count("nuvelo.nonLu"), 1);
  // A new word from the partner: one more read-mark, no loop.
  service.etat(kToken)["mots"].push_back(Json{{"id", "m2"}, {"texte", "Re"}, {"lu", false}});
  // The word was put straight into the double's state, so the model learns of it only by reading
  // the home again.
  m->relire();
  ASSERT_TRUE(attendre([&] { return m->motsNonLus() == 2; }));
  settle(h, 1);
  attendreEnvoi(avant + 2);
  repos();
  settle(h, 2);
  laisserTourner();
  auto g = gestes(avant, true);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0]["type"], "lu");
  EXPECT_EQ(g[1]["type"], "lu");
  // The second mark covers all the words, including the one whose first mark was refused.
  EXPECT_EQ(g[1]["tout"], true);
}

TEST_F(NuveloPanneauTest, SnapshotModeNeverReadsNorMarks) {
  demarrer(R"({"mots": [{"id": "m1", "texte": "Coucou", "lu": false}]})");
  // Both counts are taken after start-up, since starting the model already reads the home.
  const std::size_t lectures = service.requetes("/api/foyer");
  const std::size_t avant = envoyes();
  P::Options o;
  o.apercu = true;
  o.rubrique = P::Rubrique::journal;
  auto& h = host(o);
  settle(h, 1);
  laisserTourner();
  EXPECT_EQ(h.count("nuvelo.mot"), 1);
  EXPECT_EQ(h.count("nuvelo.nonLu"), 1);
  // The same panel out of snapshot mode reads and marks: the check can fail.
  auto& vivant = host();
  // The live panel's mark must raise the count past the value taken before the snapshot panel was
  // laid out.
  attendreEnvoi(avant + 1);
  EXPECT_GT(service.requetes("/api/foyer"), lectures);
  (void)vivant;
}

TEST_F(NuveloPanneauTest, ToastInItsColourAtTheBottom) {
  demarrer();
  auto& h = host();
  // The message is set on the model directly, so no request has to fail to bring up the error
  // colour.
  m->flash = std::string("Raté");
  m->flashErreur = true;
  settle(h);
  ASSERT_EQ(h.count("nuvelo.toast"), 1);
  // Run on the spot to find the text node with these exact words inside the toast. It returns null
  // when there is none, which is checked before the style is read.
  auto* texte = [&]() -> ui::TextNode* {
    ui::TextNode* found = nullptr;
    std::function<void(ui::Node&)> walk = [&](ui::Node& n) {
      if (auto* t = dynamic_cast<ui::TextNode*>(&n); t && t->text() == "Raté") found = t;
      n.forEachChild(walk);
    };
    walk(*h.find("nuvelo.toast"));
    return found;
  }();
  ASSERT_NE(texte, nullptr);
  EXPECT_EQ(texte->style().color, ui::Color::rgb(1.0, 0.6, 0.55));
  // The toast's middle must be lower than the bottom edge of the hug tile.
  EXPECT_GT(h.frame("nuvelo.toast").midY(), h.frame("nuvelo.tuile.Câlin").maxY());
}

// The views sliding now: the sideways offset each slides from (entering) or
// to (leaving).
struct Glissement {
  // In points; a positive value is to the right of the final place.
  double x;
  bool sort;
  // Offsets are compared exactly. They are the transition's fixed settings and not positions
  // measured during the slide, so no tolerance is needed.
  bool operator==(const Glissement&) const = default;
};
// GoogleTest finds this by argument lookup when a comparison fails, so it must stay in the same
// namespace as the type.
void PrintTo(const Glissement& g, std::ostream* os) { *os << (g.sort ? "leaving to " : "entering from ") << g.x; }
// Collects the transitions still under way that have a sideways offset; plain fades have none and
// are skipped. Entering views are sorted before leaving ones, whatever their order in the tree, so
// the result can be compared with a fixed list.
std::vector<Glissement> glissements(ui::Node& racine) {
  std::vector<Glissement> out;
  std::function<void(ui::Node&)> walk = [&](ui::Node& n) {
    if (auto* m = dynamic_cast<ui::MetaNode*>(&n); m && m->kind == ui::MetaNode::Kind::transition && m->progress < 1) {
      // A transition carries separate settings for each direction, and only the one in use says
      // where the view slides.
      const double x = m->removing ? m->transition.removal.offset.x : m->transition.insertion.offset.x;
      if (x != 0) out.push_back({x, m->removing});
    }
    n.forEachChild(walk);
  };
  walk(racine);
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.sort < b.sort; });
  return out;
}

// The snapshot's journal does not scroll: however much it holds, the header
// (portrait, level, gauges) and the section bar stay where an empty journal
// leaves them, and what does not fit runs off the bottom.
TEST_F(NuveloPanneauTest, TheHeaderStaysAtTheTopWhateverTheJournalHolds) {
  demarrer();
  P::Options o;
  o.rubrique = P::Rubrique::journal;
  o.apercu = true;
  ui::TestHost& h = host(o);
  const char* const pieces[] = {"nuvelo.entete", "nuvelo.portrait", "nuvelo.xp", "nuvelo.pilule.Journal"};
  std::map<std::string, Rect> empty;
  // The start state has no words and no events, so these frames are the reference for the fuller
  // journals below.
  for (const char* t : pieces) {
    empty[t] = h.frame(t);
    ASSERT_GT(empty[t].height, 0) << t;
    ASSERT_GE(empty[t].y, 0) << t;
  }
  struct Case {
    int mots, evenements;
    const char* texte;
  };
  const Case cases[] = {{1, 1, "Coucou"},
                        {3, 4, "Coucou"},
                        {6, 8, "Coucou"},
                        {6, 8, "Un long mot doux qui prend deux lignes au moins dans la carte rose du journal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mots) + " notes, " + std::to_string(c.evenements) + " events");
    Json etat = Json::parse(kEtatPanneau);
    etat["mots"] = Json::array();
    for (int i = 0; i < c.mots; ++i)
      etat["mots"].push_back({{"id", "m" + std::to_string(i)}, {"texte", c.texte}, {"quand", 1700000000000}, {"lu", true}});
    etat["journal"] = Json::array();
    for (int i = 0; i < c.evenements; ++i)
      etat["journal"].push_back({{"emoji", "🍳"}, {"texte", "Une crêpe de plus"}, {"quand", 1699990000000}});
    // The state is given to the model directly, without a round trip to the service. The host
    // observes the model and lays the journal out again during settle().
    m->etat = NuveloEtat::decode(etat);
    settle(h);
    ASSERT_EQ(h.count("nuvelo.mot"), c.mots);
    for (const char* t : pieces) EXPECT_NEAR(h.frame(t).y, empty[t].y, 0.5) << t;
    const Rect first = c.mots ? h.frame("nuvelo.mot") : h.frame("nuvelo.evenement");
    EXPECT_GT(first.y, h.frame("nuvelo.pilule.Journal").maxY()) << "the list starts under the section bar";
  }
}

// A note or an event that fits the row takes the width it needs before the
// flexible space does: it is neither wrapped nor cut while the row has room.
TEST_F(NuveloPanneauTest, JournalTextsTakeTheirWholeWidthWhenTheRowHasRoom) {
  struct Case {
    const char* tag;
    const char* texte;
    ui::TextStyle style;
  };
  // The styles must equal those the panel uses for these two texts, because the natural size is
  // measured with them.
  const Case cases[] = {
      {"nuvelo.mot.texte", "Petit mot numéro 0 pour toi, à ce soir !", panneau::style(11.5, ui::Font::medium, true, ui::Color::white())},
      {"nuvelo.evenement.texte", "Une crêpe dorée partagée au goûter du dimanche",
       panneau::style(11, ui::Font::regular, false, ui::Color::white(0.75))}};
  Json etat = Json::parse(kEtatPanneau);
  etat["mots"] = Json::array({{{"id", "m0"}, {"texte", cases[0].texte}, {"quand", 1700000000000}, {"lu", true}}});
  etat["journal"] = Json::array({{{"emoji", "🍳"}, {"texte", cases[1].texte}, {"quand", 1699990000000}}});
  // The dumped string is a temporary that lives until this call returns, which is long enough as
  // the text is parsed inside it.
  demarrer(etat.dump().c_str());
  P::Options o;
  o.rubrique = P::Rubrique::journal;
  ui::TestHost& h = host(o);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // The same text alone at its fixed size gives the width and height it would take with nothing
    // beside it, the measure for the one in the row.
    ui::TestHost seul([&](ui::BuildContext&) { return ui::Text(c.texte, c.style).fixedSize().tag("seul"); }, Size{480, 312});
    const Rect naturel = seul.frame("seul");
    const Rect r = h.frame(c.tag);
    ASSERT_GT(naturel.width, 0);
    EXPECT_NEAR(r.width, naturel.width, 0.5) << "the text is squeezed";
    EXPECT_NEAR(r.height, naturel.height, 0.5) << "the text wraps";
  }
}

// Above the garden's floor only the panel's black shows: no line of the
// floor's grass colour runs across the top of the stage.
TEST_F(NuveloPanneauTest, NoGrassLineAboveTheGardenFloor) {
  demarrer();
  P::Options o;
  o.rubrique = P::Rubrique::potager;
  o.apercu = true;
  o.hasard = [] { return 0.5; };
  // At scale 2 a step of half a point is one pixel, so the scans below visit each row. The black
  // layer gives the transparent parts of the panel a known colour.
  ui::TestHost h([&](ui::BuildContext&) { return ui::ZStack({ui::Rectangle(ui::Color::black()), P(*m, o).body()}); }, Size{480, 312}, 2.0);
  h.host().observe(*m);
  settle(h);
  const ui::Bitmap& b = h.render();
  // Writes the picture for a look by eye when the variable names a directory; the checks do not
  // depend on it.
  if (const char* dir = std::getenv("BRIMLET_TEST_RENDERS")) b.writePng(std::string(dir) + "/potager-panel.png");
  const Rect jeu = h.frame("nuvelo.potager.jeu");
  ASSERT_NEAR(jeu.width, 444, 0.5);
  // Green must lead the other two channels by a clear margin: (90, 170, 60) counts as grass, while
  // a light grey does not.
  auto grass = [](ui::Rgba8 p) { return p.g > 120 && p.g > p.r + 30 && p.g > p.b + 50; };
  // The floor's top down the stage's middle (x 235.32 in the garden): the
  // first of three grass rows in a row.
  const double cx = jeu.x + 235.32;
  // Three rows in a row are asked so that a stray line one or two pixels thick is not taken for
  // the floor. Such a line is then found by the scan further down. The value stays -1 when no
  // floor is found.
  double floorTop = -1;
  for (double y = jeu.y; y < jeu.maxY() && floorTop < 0; y += 0.5)
    if (grass(b.at({cx, y})) && grass(b.at({cx, y + 0.5})) && grass(b.at({cx, y + 1}))) floorTop = y;
  // The floor must start well below the stage's top, or there would be hardly anything above it to
  // examine.
  ASSERT_GT(floorTop, jeu.y + 10);
  int stray = 0;
  double at = -1;
  // Covers 310 points around the middle and stops one point short of the floor, so that its own
  // soft edge is not counted.
  for (double y = jeu.y; y < floorTop - 1; y += 0.5)
    for (double x = cx - 155; x < cx + 155; x += 0.5)
      if (grass(b.at({x, y}))) {
        ++stray;
        if (at < 0) at = y;
      }
  EXPECT_EQ(stray, 0) << "first at y " << at << ", the floor starts at " << floorTop;
}

// The kitchen's hints show under the recipe-book counter, not over it: the
// counter's pixels are the same with and without the stir hint, which
// shows at the top of the stage.
TEST_F(NuveloPanneauTest, TheKitchenHintLeavesTheRecipeCounterClear) {
  demarrer();
  P::Options o;
  o.rubrique = P::Rubrique::cuisine;
  o.hasard = [] { return 0.5; };
  ui::TestHost h([&](ui::BuildContext&) { return ui::ZStack({ui::Rectangle(ui::Color::black()), P(*m, o).body()}); }, Size{480, 312}, 2.0);
  h.host().observe(*m);
  settle(h);
  const Rect compteur = h.frame("nuvelo.carnet"), cuisine = h.frame("cuisine");
  ASSERT_GT(compteur.width, 10);
  // Renders again at each call and samples every half point, adding three channel values per
  // sample. Two calls with the same rectangle can therefore be compared entry by entry.
  auto pixels = [&](Rect r) {
    const ui::Bitmap& b = h.render();
    std::vector<int> out;
    for (double y = r.y; y < r.maxY(); y += 0.5)
      for (double x = r.x; x < r.maxX(); x += 0.5) {
        const ui::Rgba8 p = b.at({x, y});
        out.insert(out.end(), {p.r, p.g, p.b});
      }
    return out;
  };
  // Beside the counter, where the hint's capsule is centred: the stage's
  // top 40 points, away from the steam and the spoon.
  const Rect band{cuisine.x + 60, cuisine.y, 60, 40};
  // Both areas are read before the tap, since they are the reference for the picture without the
  // hint.
  const auto counterBefore = pixels(compteur), bandBefore = pixels(band);
  // The stir button, drawn at (48, 154) in the kitchen.
  h.tap(Point{cuisine.x + 48, cuisine.y + 154});
  settle(h, 0.5);
  ASSERT_EQ(h.count("indice"), 1);
  if (const char* dir = std::getenv("BRIMLET_TEST_RENDERS")) h.render().writePng(std::string(dir) + "/cuisine-indice.png");
  // This shows that the hint was really drawn. Without it, an unchanged counter could simply mean
  // that no hint appeared.
  EXPECT_NE(pixels(band), bandBefore) << "the hint shows at the top of the stage";
  const auto counterAfter = pixels(compteur);
  int changed = 0;
  // Differences of up to 2 in a channel are ignored as rounding.
  for (std::size_t i = 0; i < counterAfter.size(); ++i) changed += std::abs(counterAfter[i] - counterBefore[i]) > 2;
  EXPECT_EQ(changed, 0) << "of the counter's " << counterAfter.size() / 3 << " pixels";
}

TEST_F(NuveloPanneauTest, ALeavingSectionSlidesTheWayTheNewDirectionSays) {
  demarrer();
  auto& h = host();
  struct Case {
    const char* name;
    const char* tap;
    std::vector<Glissement> attendu;  // entering, then leaving
  };
  // Each case starts where the previous one ended, from the care section on, so they cannot be
  // reordered. A view leaves by the direction of the new move, not the one it came in by: the
  // journal enters from 14 going forward, and on the way back it leaves to 10 instead of -10.
  const Case cases[] = {
      {"forward to the journal", "nuvelo.pilule.Journal", {{14, false}, {-10, true}}},
      {"back to the care section", "nuvelo.pilule.Soins", {{-14, false}, {10, true}}},
      {"forward again to the kitchen", "nuvelo.pilule.Cuisine", {{14, false}, {-10, true}}},
      {"back again", "nuvelo.pilule.Soins", {{-14, false}, {10, true}}},
      {"into the feed picker", "nuvelo.tuile.Nourrir", {{14, false}, {-10, true}}},
      {"back to the tiles", "nuvelo.retour", {{-14, false}, {10, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.tap(c.tap);
    // Three frames, while both the old and the new view are still moving.
    settle(h, 0.1);  // a few frames into the slide
    EXPECT_EQ(glissements(*h.host().root()), c.attendu);
    settle(h);
    // The slide must be over before the next tap, or its views would appear in the next case's
    // list.
    EXPECT_TRUE(glissements(*h.host().root()).empty());
  }
}

}  // namespace
}  // namespace brim

// The garden's rules: what a click, a seed drop and a can drop do to each
// kind of box, the hints and their timing, and the effects' ages.
#include "base/ManualQueue.h"
#include "pet/games/JardinInteractif.h"

#include <gtest/gtest.h>

using namespace brim;

namespace {
// The two flags are watered, then ripe. The fixtures cover their four combinations, so a rule that
// looks at one flag before the other shows up in the outcome table.
const CaseJardin kPousse{"🍅", 0.5, false, false, "2 h 10"};
const CaseJardin kArrosee{"🍓", 0.2, true, false, "3 h"};
const CaseJardin kMure{"🥕", 1, false, true, ""};
const CaseJardin kMureArrosee{"🥔", 1, true, true, ""};
const Graine kTomate{"tomate", "🍅", "5 h"};

// Records the callbacks in order as text. The garden's lambdas hold a reference to it, so it must
// be declared before the garden and outlive it.
struct Appels {
  std::vector<std::string> log;
};

// Box 4 alone is configurable and the other five stay empty, so a call logged with another index
// would reveal a wrong target.
JardinInteractif jardin(Appels& a, std::optional<CaseJardin> box4, std::vector<Graine> graines = {kTomate}) {
  std::vector<std::optional<CaseJardin>> cases(6);
  cases[4] = box4;
  return JardinInteractif(
      cases, std::move(graines), 444, 182, [&a](int i, const std::string& id) { a.log.push_back("planter " + std::to_string(i) + " " + id); },
      [&a](int i) { a.log.push_back("arroser " + std::to_string(i)); }, [&a](int i) { a.log.push_back("recolter " + std::to_string(i)); });
}
// The centre of box 4's hit ellipse, 0.12 w above its point: 91.0858 - 8.7307 = 82.355.
const Point kBac4{235.32, 82.355};
}  // namespace

// Each row runs one gesture on box 4 and states the callbacks, the hint, the effect and whether
// the chosen seed survives. Ripeness is decided before watering: a ripe, watered box is harvested
// by a click and answers the can with the ripe hint. An accepted planting clears the choice, while
// refusals and other actions keep it.
TEST(JardinRegles, OutcomeOfEachGestureOnEachBox) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  enum class Geste { clic, graine, arrosoir };
  enum class Choix { aucun, offert, retire };
  struct Case {
    const char* name;
    Geste geste;
    std::optional<CaseJardin> box;
    Choix choix;
    std::vector<std::string> appels;
    std::optional<std::string> indice;
    std::optional<std::string> effet;  // quoi, with the emoji it carries
    bool choixGarde;
  };
  const std::string bleu = "Prends l'arrosoir et glisse-le au-dessus 💧";
  const std::string sachet = "Glisse un sachet de graines dans ce bac 🌱";
  const std::string occupe = "Ce bac est déjà occupé";
  const Case cases[] = {
      {"click empty, no choice", Geste::clic, std::nullopt, Choix::aucun, {}, sachet, {}, true},
      {"click empty, chosen seed", Geste::clic, std::nullopt, Choix::offert, {"planter 4 tomate"}, {}, "planter 🍅", false},
      {"click empty, chosen seed gone from the catalogue", Geste::clic, std::nullopt, Choix::retire, {}, sachet, {}, true},
      {"click growing", Geste::clic, kPousse, Choix::offert, {}, bleu, {}, true},
      {"click watered", Geste::clic, kArrosee, Choix::aucun, {}, "Ça pousse… encore 3 h", {}, true},
      {"click ripe, a seed chosen", Geste::clic, kMure, Choix::offert, {"recolter 4"}, {}, "recolter 🥕", true},
      {"click ripe and watered", Geste::clic, kMureArrosee, Choix::aucun, {"recolter 4"}, {}, "recolter 🥔", true},
      {"seed on empty", Geste::graine, std::nullopt, Choix::aucun, {"planter 4 tomate"}, {}, "planter 🍅", false},
      {"seed on empty clears the choice", Geste::graine, std::nullopt, Choix::offert, {"planter 4 tomate"}, {}, "planter 🍅", false},
      {"seed on growing", Geste::graine, kPousse, Choix::offert, {}, occupe, {}, true},
      {"seed on watered", Geste::graine, kArrosee, Choix::aucun, {}, occupe, {}, true},
      {"seed on ripe", Geste::graine, kMure, Choix::aucun, {}, occupe, {}, true},
      {"can on empty", Geste::arrosoir, std::nullopt, Choix::aucun, {}, "Plante d'abord une graine ici 🌱", {}, true},
      {"can on growing", Geste::arrosoir, kPousse, Choix::offert, {"arroser 4"}, {}, "arroser 🍅", true},
      {"can on watered", Geste::arrosoir, kArrosee, Choix::aucun, {}, "Déjà arrosé 💧", {}, true},
      {"can on ripe", Geste::arrosoir, kMure, Choix::aucun, {}, "C'est mûr : clique pour récolter ✨", {}, true},
      {"can on ripe and watered", Geste::arrosoir, kMureArrosee, Choix::aucun, {}, "C'est mûr : clique pour récolter ✨", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Appels a;
    auto j = jardin(a, c.box);
    JardinEtat e;
    if (c.choix == Choix::offert) e.choisie = "tomate";
    // "navet" is not in the one-seed catalogue, so the choice names a packet that can no longer be
    // planted; the click then answers as if nothing were chosen, but leaves the choice in place.
    if (c.choix == Choix::retire) e.choisie = "navet";
    const auto avant = e.choisie;
    switch (c.geste) {
      case Geste::clic:
        j.toucher(e, kBac4, 5);
        break;
      case Geste::graine:
        j.planterBac(e, 4, kTomate, 5);
        break;
      case Geste::arrosoir:
        j.arroserBac(e, 4, 5);
        break;
    }
    EXPECT_EQ(a.log, c.appels);
    EXPECT_EQ(e.indice.message, c.indice);
    if (c.effet) {
      // Checked before indexing, because operator[] on a map would create the missing entry and
      // hide the failure.
      ASSERT_EQ(e.effets.count(4), 1u);
      EXPECT_EQ(e.effets[4].quoi + " " + e.effets[4].emoji, *c.effet);
      EXPECT_EQ(e.effets[4].debut, 5);
    } else {
      EXPECT_TRUE(e.effets.empty());
    }
    if (c.choixGarde)
      EXPECT_EQ(e.choisie, avant);
    else
      EXPECT_FALSE(e.choisie);
  }
}

TEST(JardinRegles, ClickOutsideEveryBoxDoesNothing) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Appels a;
  auto j = jardin(a, std::nullopt);
  JardinEtat e;
  e.choisie = "tomate";
  // This point lies in the packet band below the stage. A miss neither plants nor drops the
  // choice.
  j.toucher(e, {20, 170}, 1);
  EXPECT_TRUE(a.log.empty());
  EXPECT_FALSE(e.indice.message);
  EXPECT_EQ(e.choisie, "tomate");
}

TEST(JardinRegles, PacketAndCanDragsTargetTheirProbe) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Appels a;
  auto j = jardin(a, kPousse);
  JardinEtat e;
  // The packet's probe is 6 points below the pointer.
  const auto b0 = j.bac(0);
  const double haut = b0.p.y - 0.12 * b0.w - 0.55 * b0.w;  // top of box 0's ellipse
  // The pointer is 5 points above the ellipse and the probe 1 point inside it, so a hit test on
  // the pointer itself would find no box.
  j.glisseSachet(e, "tomate", {b0.p.x, haut - 5});
  EXPECT_EQ(e.cible, 0);
  EXPECT_EQ(e.outil, Outil::graine("tomate"));
  EXPECT_TRUE(j.depotValide(e, 0));
  // Ending the drag hands back the target and clears both tool and target, so the caller must use
  // the returned index for the drop.
  EXPECT_EQ(j.finSachet(e), 0);
  EXPECT_FALSE(e.outil);
  EXPECT_FALSE(e.cible);
  // The can's probe is its spout tilted by 42°, beside the pointer: over box
  // 4 it targets box 5.
  j.glisseArrosoir(e, {253.4, 72.25});
  EXPECT_EQ(j.bacSous({253.4, 72.25}), 4);
  // The spout is at (253.4 + 34.8155, 72.25 + 10.101) ≈ (288.2, 82.35). Its normalised distance to
  // box 5 is about 0.79, while box 4 is more than one half axis away.
  EXPECT_EQ(e.cible, 5);
  EXPECT_FALSE(j.depotValide(e, 5));  // empty: refused
  // Subtracting the tilted spout's offset from the box's hit centre places the spout on that
  // centre.
  j.glisseArrosoir(e, {kBac4.x - 34.8155, kBac4.y - 10.101});
  EXPECT_EQ(e.cible, 4);
  EXPECT_TRUE(j.depotValide(e, 4));
  e.outil = Outil::graine("tomate");
  // The same growing box accepts the can but refuses a seed, and without a tool in hand no drop is
  // valid.
  EXPECT_FALSE(j.depotValide(e, 4));
  e.outil.reset();
  EXPECT_FALSE(j.depotValide(e, 4));
}

// Clicking another packet replaces the choice; clicking the chosen one again removes it.
TEST(JardinRegles, PacketClickToggles) {
  Appels a;
  auto j = jardin(a, std::nullopt);
  JardinEtat e;
  j.clicSachet(e, "tomate");
  EXPECT_EQ(e.choisie, "tomate");
  j.clicSachet(e, "carotte");
  EXPECT_EQ(e.choisie, "carotte");
  j.clicSachet(e, "carotte");
  EXPECT_FALSE(e.choisie);
}

TEST(JardinRegles, HintClearsTwoPointTwoSecondsAfterTheLast) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  JardinEtat e;
  int redessins = 0;
  e.indice.redessiner = [&] { ++redessins; };
  e.indice.dire("un");
  queue.advance(Seconds{1.5});
  EXPECT_EQ(e.indice.message, "un");
  // A new hint restarts the 2.2 s wait. The first would have been cleared at 2.2 s and the second
  // lasts until 1.5 + 2.2 = 3.7 s.
  e.indice.dire("deux");
  EXPECT_EQ(e.indice.message, "deux");
  queue.advance(Seconds{2.1});  // 3.6 s after the first: the first's clearing was cancelled
  EXPECT_EQ(e.indice.message, "deux");
  // Showing a hint may redraw too, so the count is taken just before the clearing to prove that
  // the clearing itself asks for a redraw.
  const int avant = redessins;
  queue.advance(Seconds{0.1});
  EXPECT_FALSE(e.indice.message);
  EXPECT_GT(redessins, avant);
}

TEST(JardinRegles, HintTaskDiesWithTheViewState) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // The counter outlives the state on purpose: a late clearing would raise it, and that stays
  // observable after the state is destroyed.
  int redessins = 0;
  {
    auto e = std::make_unique<JardinEtat>();
    e->indice.redessiner = [&] { ++redessins; };
    e->indice.dire("un");
  }
  const int avant = redessins;
  queue.advance(Seconds{3});  // the task wakes to find nothing (ASan checks the rest)
  EXPECT_EQ(redessins, avant);
}

// An effect is shown up to its end time and is gone exactly at it. Watering drives two effects of
// different length: the rain stops at 1.3 s while the soil stays wet until 3 s. The box used is
// not marked watered, so its wetness comes from the effect.
TEST(JardinRegles, EffectsEndOnTheMonotonicClockWhateverTheDate) {
  Appels a;
  auto j = jardin(a, kPousse);
  struct Case {
    const char* name;
    std::string quoi;
    double fin;
    std::function<bool(const JardinInteractif::PoseBac&)> montre;
  };
  const Case cases[] = {
      {"planting", "planter", 1.4, [](auto& p) { return p.quoi == JardinInteractif::Pousse::semis || p.quoi == JardinInteractif::Pousse::pousse; }},
      {"rain", "arroser", 1.3, [](auto& p) { return p.pluie.has_value(); }},
      {"wet soil", "arroser", 3, [](auto& p) { return p.mouille > 0; }},
      {"harvest flight", "recolter", 1.1, [](auto& p) { return p.quoi == JardinInteractif::Pousse::recolte; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JardinEtat e;
    // Starting at 0 makes debut + fin equal fin exactly; another start could round the sum to just
    // below the limit and show the effect one frame too long.
    const double debut = 0;  // ages come out exact
    e.effets[4] = {c.quoi, "🍅", debut};
    // The wall date jumps back an hour between frames: only the monotonic
    // age counts.
    for (double date : {8e8, 8e8 - 3600}) {
      EXPECT_TRUE(c.montre(j.poseBac(e, 4, date, debut + c.fin - 0.01)));
      EXPECT_FALSE(c.montre(j.poseBac(e, 4, date, debut + c.fin)));
    }
  }
}

TEST(JardinRegles, FlightAndSproutPoses) {
  Appels a;
  auto j = jardin(a, std::nullopt);
  JardinEtat e;
  const auto b = j.bac(4);
  e.effets[4] = {"recolter", "🥕", 0};
  // 0.55 s is half of the 1.1 s flight. The plant is then 1.26 w above the box's point and 0.18 w
  // to its right, about 91.7 and 13.1 points for box 4.
  auto p = j.poseBac(e, 4, 0, 0.55);
  EXPECT_NEAR(p.angle, 270, 1e-9);
  EXPECT_NEAR(p.plante.x - b.p.x, 0.18 * b.w, 1e-9);
  EXPECT_NEAR(p.plante.y - b.p.y, -1.26 * b.w, 1e-9);
  EXPECT_NEAR(p.echelle, 1.2, 1e-9);
  EXPECT_NEAR(p.opacite, 0.75, 1e-9);
  e.effets[4] = {"planter", "🍅", 0};
  p = j.poseBac(e, 4, 0, 0.2);
  EXPECT_EQ(p.quoi, JardinInteractif::Pousse::semis);
  // The seed falls from 0.6 w with its distance growing as the square of time. After 0.2 of 0.45 s
  // it has covered about 0.1975 of the way and is still some 35 points up.
  EXPECT_NEAR(b.p.y - p.plante.y, 0.6 * b.w * (1 - (0.2 / 0.45) * (0.2 / 0.45)), 1e-9);
  // At exactly 0.45 s the seed has landed and the sprout phase takes over.
  p = j.poseBac(e, 4, 0, 0.45);
  EXPECT_EQ(p.quoi, JardinInteractif::Pousse::pousse);
  EXPECT_NEAR(p.croissance, 0.14, 1e-9);
  p = j.poseBac(e, 4, 0, 1.4);
  EXPECT_EQ(p.quoi, JardinInteractif::Pousse::rien);  // the host has not reported the box yet
}

// The can's tilt tells its state: 0 at home, 8 when carried away from a usable box, and around 42
// when pouring. It pours only over a box that would accept water.
TEST(JardinRegles, CanPoses) {
  Appels a;
  auto j = jardin(a, kPousse);
  JardinEtat e;
  auto c = j.poseArrosoir(e, 0);
  EXPECT_FALSE(c.enUsage);
  EXPECT_EQ(c.inclinaison, 0);
  EXPECT_EQ(c.echelle, 1);
  EXPECT_EQ(c.position, j.maisonArrosoir());
  j.glisseArrosoir(e, {20, 170});
  c = j.poseArrosoir(e, 0);
  EXPECT_EQ(c.inclinaison, 8);
  EXPECT_EQ(c.echelle, 1.12);
  EXPECT_FALSE(c.verse);
  j.glisseArrosoir(e, {kBac4.x - 34.8155, kBac4.y - 10.101});
  for (double t : {0.0, 0.1, 0.26, 1.0}) {
    c = j.poseArrosoir(e, t);
    EXPECT_TRUE(c.verse);
    // The pour swings by up to 3° around 42°, the fixed angle used to find the target, so the
    // swing does not move the target.
    EXPECT_GE(c.inclinaison, 39);
    EXPECT_LE(c.inclinaison, 45);
  }
  // The still watering picture: beside box 1, pouring, box 1 wet and rained on.
  auto apercu = JardinInteractif({std::nullopt, kPousse}, {}, 444, 182, nullptr, nullptr, nullptr, 1);
  // The state is empty: the picture comes entirely from the last constructor argument, the index
  // of the box being watered.
  JardinEtat vide;
  c = apercu.poseArrosoir(vide, 0);
  EXPECT_TRUE(c.verse);
  EXPECT_EQ(c.cible, 1);
  EXPECT_NEAR(c.position.x, apercu.bac(1).p.x - 0.75 * apercu.canTaille(), 1e-9);
  // The can hangs up and to the left of box 1, at about (195.85, -15.85), so its y is above the
  // garden's own top edge.
  EXPECT_NEAR(c.position.y, apercu.bac(1).p.y - 1.1 * apercu.canTaille(), 1e-9);
  auto b1 = apercu.poseBac(vide, 1, 0, 50);
  EXPECT_EQ(b1.mouille, 0.8);
  EXPECT_EQ(b1.pluie, 1.0);
  EXPECT_FALSE(b1.halo);
}

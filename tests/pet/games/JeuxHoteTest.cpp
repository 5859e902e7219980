// Pointer scripts on the test host, in virtual time, and pixel probes of the
// garden and the kitchen as they are drawn.
#include "base/ManualQueue.h"
#include "pet/games/CuisineInteractive.h"
#include "pet/games/InteractifApercu.h"
#include "pet/games/JardinInteractif.h"
#include "pet/games/JardinDansHote.h"
#include "ui/Node.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace brim;
using namespace brim::ui;

namespace {
struct Jardin {
  std::vector<std::optional<CaseJardin>> cases;
  std::vector<Graine> graines = {{"tomate", "🍅", "5 h"}};
  std::vector<std::string> appels;
  JardinInteractif vue() {
    return JardinInteractif(
        cases, graines, 444, 182, [this](int i, const std::string& id) { appels.push_back("planter " + std::to_string(i) + " " + id); },
        [this](int i) { appels.push_back("arroser " + std::to_string(i)); }, [this](int i) { appels.push_back("recolter " + std::to_string(i)); });
  }
};

void presser(TestHost& h, Point from, Point to) {
  h.update();
  h.host().pointerMoved(from);
  h.host().pointerPressed(from);
  h.host().pointerMoved(to);
  h.update();
  h.host().pointerReleased(to);
  h.update();
}
}  // namespace

TEST(JardinHote, PacketDroppedJustAboveABoxPlantsIt) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Jardin j;
  TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222});
  auto g = j.vue();
  const auto b0 = g.bac(0);
  const Point dessus{b0.p.x, b0.p.y - 0.12 * b0.w - 0.55 * b0.w - 5};  // 5 points above the ellipse
  ASSERT_EQ(g.bacSous(dessus), std::nullopt);
  h.drag(kSachet, hote(dessus), 8);
  EXPECT_EQ(j.appels, (std::vector<std::string>{"planter 0 tomate"}));
  // Released over no box: nothing, and no hint.
  h.drag(kSachet, hote({20, 150}), 8);
  EXPECT_EQ(j.appels.size(), 1u);
  EXPECT_EQ(h.accessibilityLabel("indice"), std::nullopt);
}

TEST(JardinHote, ShortPacketPressesToggleTheChoice) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Jardin j;
  TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222});
  const Point bac4 = hote({235.32, 82.355});
  presser(h, kSachet, {kSachet.x + 1.5, kSachet.y});  // selects
  h.tap(bac4);
  EXPECT_EQ(j.appels, (std::vector<std::string>{"planter 4 tomate"}));
  presser(h, kSachet, {kSachet.x + 1.5, kSachet.y});  // selects
  presser(h, kSachet, {kSachet.x, kSachet.y + 1.5});  // deselects
  h.tap(bac4);
  EXPECT_EQ(j.appels.size(), 1u);
  EXPECT_EQ(h.accessibilityLabel("indice"), "Glisse un sachet de graines dans ce bac 🌱");
}

TEST(JardinHote, CanWatersTheBoxUnderItsSpoutNotUnderThePointer) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Jardin j;
  j.cases = InteractifApercu::cases();  // box 4 empty, box 5 growing
  TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222});
  const Point maison = hote(j.vue().maisonArrosoir());
  h.drag(maison, hote({253.4, 72.25}), 10);
  EXPECT_EQ(j.appels, (std::vector<std::string>{"arroser 5"}));
  EXPECT_EQ(h.accessibilityLabel("indice"), std::nullopt);
}

TEST(JardinHote, BarelyMovedCanIsAGardenClick) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Jardin j;
  j.cases = InteractifApercu::cases();  // box 3: watered strawberry, 3 h left
  TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222});
  const Point surCanEtBac3 = hote({98.5, 82.355});
  ASSERT_EQ(j.vue().bacSous({98.5, 82.355}), 3);
  presser(h, surCanEtBac3, {surCanEtBac3.x + 0.5, surCanEtBac3.y});
  EXPECT_EQ(h.accessibilityLabel("indice"), "Ça pousse… encore 3 h");
  EXPECT_TRUE(j.appels.empty());
}

TEST(JardinHote, HintClearsAfterTheLastOfTwo) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Jardin j;
  TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222});
  h.tap(hote({235.32, 82.355}));
  EXPECT_EQ(h.accessibilityLabel("indice"), "Glisse un sachet de graines dans ce bac 🌱");
  queue.advance(Seconds{1.5});
  j.cases = {CaseJardin{"🍅", 0.5, false, false, "1 h"}};
  h.tap(hote({157.92, 34.6}));  // box 0, growing, not watered
  queue.advance(Seconds{2.1});
  h.update();
  EXPECT_EQ(h.accessibilityLabel("indice"), "Prends l'arrosoir et glisse-le au-dessus 💧");
  queue.advance(Seconds{0.1});
  h.update();
  queue.advance(Seconds{0.4});  // the bubble's fade
  h.update();
  EXPECT_EQ(h.accessibilityLabel("indice"), std::nullopt);
}

TEST(JardinHote, TimelineAsksNoFrameOnceTheGamesLeave) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Jardin j;

  std::vector<std::string> pot{"carotte"};
  bool montre = true;
  TestHost h(
      [&](BuildContext&) {
        if (!montre) return EmptyView();
        return VStack({j.vue().body(), CuisineInteractive({}, {[&] { return pot; }, [](auto) {}}, &InteractifApercu::emoji, 444, 168, [] {}).body()}, 0);
      },
      {444, 400});
  queue.advance(Seconds{0.1});
  h.update();
  ASSERT_TRUE(h.host().nextFrameTime());  // the timelines tick while shown
  // About 11 a second: the kitchen's frames follow a grid of the wall clock
  // a hair shorter than 1/10 s, so the next may be up to that far.
  EXPECT_LE(*h.host().nextFrameTime(), queue.now().count() + 1.0 / 10);
  montre = false;
  h.host().invalidate();
  h.update();
  queue.advance(Seconds{1});
  h.update();
  EXPECT_EQ(h.host().nextFrameTime(), std::nullopt);
  EXPECT_FALSE(h.host().needsFrame());
}

namespace {
int distanceCouleur(Rgba8 p, Color c) {
  return std::max({std::abs(p.r - int(std::lround(c.red * 255))), std::abs(p.g - int(std::lround(c.green * 255))),
                   std::abs(p.b - int(std::lround(c.blue * 255)))});
}
}  // namespace

TEST(JardinHote, HaloIsGreenForAValidDropAndRedForARefusedOne) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Jardin j;
  j.cases = InteractifApercu::cases();
  TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222}, 2);
  auto g = j.vue();
  const auto b5 = g.bac(5);
  // Right of box 5's planter, inside its halo (the box rises 3 points).
  const Point sonde = hote({b5.p.x + 0.6 * b5.w, b5.p.y - 3});
  const Rgba8 sans = h.render().at(sonde);
  // The can over box 5 (growing): a valid drop.
  h.host().pointerMoved(hote(g.maisonArrosoir()));
  h.host().pointerPressed(hote(g.maisonArrosoir()));
  h.host().pointerMoved(hote({b5.p.x - 34.8155, b5.p.y - 0.12 * b5.w - 10.101}));
  h.update();
  const Rgba8 vert = h.render().at(sonde);
  h.host().pointerReleased(hote({b5.p.x - 34.8155, b5.p.y - 0.12 * b5.w - 10.101}));
  queue.advance(Seconds{2});
  h.update();
  // A packet over box 5 (occupied): refused.
  h.host().pointerMoved(kSachet);
  h.host().pointerPressed(kSachet);
  h.host().pointerMoved(hote({b5.p.x, b5.p.y - 0.12 * b5.w - 6}));
  h.update();
  const Rgba8 rouge = h.render().at(sonde);
  h.host().pointerReleased(hote({b5.p.x, b5.p.y - 0.12 * b5.w - 6}));
  auto rgb = [](Rgba8 p) { return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b); };
  SCOPED_TRACE("sans " + rgb(sans) + " vert " + rgb(vert) + " rouge " + rgb(rouge));
  // Each halo adds at least half of its nominal 35 % of its colour (its
  // edge is blurred), and pulls the other way from the other.
  EXPECT_GT(vert.g - sans.g, 0.5 * 0.35 * (255 - sans.g));
  EXPECT_GT(rouge.r - sans.r, 0.5 * 0.35 * (255 - sans.r));
  EXPECT_GT(vert.g, rouge.g + 10);
  EXPECT_GT(rouge.r, vert.r + 10);
}

TEST(JardinHote, RipeLabelSitsOnItsGreenCapsule) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Jardin j;
  j.cases = InteractifApercu::cases();  // box 0 ripe
  TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222}, 2);
  const auto pose = j.vue().poseBac(JardinEtat{}, 0, 0, 0);
  const Bitmap& b = h.render();
  int capsule = 0;
  for (double x = pose.labelCentre.x - 40; x <= pose.labelCentre.x + 40; x += 0.5)
    if (distanceCouleur(b.at(hote({x, pose.labelCentre.y})), Color::rgb(0.55, 0.9, 0.6)) <= 6) ++capsule;
  EXPECT_GE(capsule, 6);
  // Box 5 (growing) has no green capsule under its label.
  const auto autre = j.vue().poseBac(JardinEtat{}, 5, 0, 0);
  int ailleurs = 0;
  for (double x = autre.labelCentre.x - 40; x <= autre.labelCentre.x + 40; x += 0.5)
    if (distanceCouleur(b.at(hote({x, autre.labelCentre.y})), Color::rgb(0.55, 0.9, 0.6)) <= 6) ++ailleurs;
  EXPECT_EQ(ailleurs, 0);
}

// ---- The kitchen

namespace {
struct Cuisine {
  std::vector<std::string> pot;
  std::vector<IngredientDispo> jarres;
  int cuisines = 0;
  std::function<std::string(const std::string&)> emoji = [](const std::string&) { return std::string("🥕"); };
  CuisineInteractive vue() {
    return CuisineInteractive(jarres, {[this] { return pot; }, [this](std::vector<std::string> v) { pot = std::move(v); }}, emoji, 444, 168,
                              [this] { ++cuisines; });
  }
};
const Point kBouton{48, 168 - 14};
}  // namespace

TEST(CuisineHote, FourthJarShowsTheFullPotHint) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Cuisine k;
  k.jarres = {{"a", "🥕", "a", 1}, {"b", "🥚", "b", 1}, {"c", "🥛", "c", 1}, {"d", "🌾", "d", 1}};
  TestHost h([&](BuildContext&) { return k.vue().body(); }, {444, 168});
  const auto grille = k.vue().etagereVue();
  for (int i = 0; i < 4; ++i) {
    const Rect r = grille.cellule(i);
    h.tap(Point{r.midX(), r.midY()});
    queue.advance(Seconds{0.1});
  }
  EXPECT_EQ(k.pot, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(h.accessibilityLabel("indice"), "La marmite est pleine (3 ingrédients)");
}

TEST(CuisineHote, StirCooksOnceDespiteASecondPressAndBlocksRemoval) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Cuisine k;
  k.pot = {"a", "b"};
  TestHost h([&](BuildContext&) { return k.vue().body(); }, {444, 168});
  h.tap(kBouton);
  queue.advance(Seconds{0.5});
  h.update();
  h.tap(kBouton);
  const Point slot0{131.5, 57.46};
  h.tap(slot0);  // a click on a pot ingredient while stirring
  EXPECT_EQ(k.pot.size(), 2u);
  queue.advance(Seconds{0.55});
  EXPECT_EQ(k.cuisines, 0);
  queue.advance(Seconds{0.1});
  EXPECT_EQ(k.cuisines, 1);
  queue.advance(Seconds{3});
  EXPECT_EQ(k.cuisines, 1);
  h.update();
  h.tap(slot0);  // after the stir the same click takes it out
  EXPECT_EQ(k.pot, (std::vector<std::string>{"b"}));
  h.tap(kBouton);
  EXPECT_EQ(h.accessibilityLabel("indice"), "Glisse au moins 2 ingrédients dans la marmite");
}

namespace {
// Where a tagged view is drawn: its laid-out centre moved by the offsets
// above it (the kitchen places its pieces by offset).
std::optional<Point> centreDessine(TestHost& h, const std::string& tag) {
  std::optional<Point> found;
  std::function<void(Node&, Point)> walk = [&](Node& n, Point d) {
    if (found) return;
    if (auto* e = dynamic_cast<EffectNode*>(&n); e && e->kind == EffectNode::Kind::offset) d = {d.x + e->x, d.y + e->y};
    if (auto* m = dynamic_cast<MetaNode*>(&n); m && m->kind == MetaNode::Kind::tag && m->text == tag) {
      const Rect r = n.frame();
      found = Point{r.midX() + d.x, r.midY() + d.y};
      return;
    }
    n.forEachChild([&](Node& c) { walk(c, d); });
  };
  walk(*h.host().root(), {0, 0});
  return found;
}
}  // namespace

// A fall still listed shadows a newer one in the same slot: the slot is
// drawn from the first fall listed for it. So when the caller takes the pot
// back and the next addition lands in slot 0 again, the new ingredient rests
// at once if the old fall outlived that addition, and flies in from the jar
// if the addition pruned it. The old fall is exactly 1 s old, or just older.
TEST(CuisineHote, AFallExactlyOneSecondOldOutlivesTheNextAddition) {
  struct Case {
    const char* name;
    double age;
    bool survit;
  };
  const Case cases[] = {{"exactly 1 s", 1.0, true}, {"just older", 1.001, false}, {"a frame older", 1.0 + 1.0 / 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    Cuisine k;
    k.jarres = {{"a", "🥕", "a", 5}, {"b", "🥚", "b", 5}};
    TestHost h([&](BuildContext&) { return k.vue().body(); }, {444, 168});
    // A few frames in, so that the clock reads no round number.
    for (int i = 0; i < 7; ++i) {
      queue.advance(Seconds{1.0 / 30});
      h.update();
    }
    const auto grille = k.vue().etagereVue();
    const Point bocalA{grille.cellule(0).midX(), grille.cellule(0).midY()};
    const Point bocalB{grille.cellule(1).midX(), grille.cellule(1).midY()};
    h.tap(bocalA);
    ASSERT_EQ(k.pot, (std::vector<std::string>{"a"}));
    k.pot.clear();  // the caller's own change: the kitchen is not told
    h.update();
    queue.advance(Seconds{c.age});
    h.tap(bocalB);
    ASSERT_EQ(k.pot, (std::vector<std::string>{"b"}));
    // A fifth of the way into a fall: at rest, or high on the arc from jar b.
    queue.advance(Seconds{0.08});
    h.update();
    const std::optional<Point> vu = centreDessine(h, "ingredient:0");
    ASSERT_TRUE(vu.has_value());
    const Point centre = *vu;
    const Point repos{131.50, 57.46};  // slot 0, give or take its sway
    if (c.survit) {
      EXPECT_NEAR(centre.x, repos.x, 3);
      EXPECT_NEAR(centre.y, repos.y, 2.5);
    } else {
      EXPECT_GT(centre.x, repos.x + 0.6 * (bocalB.x - repos.x));
      EXPECT_LT(centre.y, std::min(bocalB.y, repos.y));
    }
  }
}

namespace {
// A time at which no steam puff lies over the probes (puff 0 at phase 0.125).
constexpr double kCalme = (0.125 + 8) / 0.6;
}  // namespace

TEST(CuisineHote, LiquidColourAndDropRing) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  for (std::size_t n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    queue.setWallNow(kReferenceDate + std::chrono::duration_cast<WallTime::duration>(Seconds(kCalme)));
    Cuisine k;
    k.pot.assign(n, "x");
    k.emoji = [](const std::string&) { return std::string(); };  // nothing hides the liquid
    k.jarres = {{"x", "🥕", "x", 5}};
    TestHost h([&](BuildContext&) { return k.vue().body(); }, {444, 168}, 2);
    auto c = k.vue();
    const Point b = c.bord();
    const double pw = c.pw();
    const Point liquide{b.x + 0.3 * pw, b.y - 0.01 * pw};
    EXPECT_LE(distanceCouleur(h.render().at(liquide), CuisineInteractive::couleurLiquide(n)), 4);
    const Point anneau{b.x, b.y + 0.03 * pw - 0.12 * pw + 1};
    EXPECT_LE(distanceCouleur(h.render().at(anneau), CuisineInteractive::couleurLiquide(n)), 6);
    if (n == 0) {
      // A jar held over the mouth rings the liquid in white.
      const Rect cel = c.etagereVue().cellule(0);
      h.host().pointerMoved({cel.midX(), cel.midY()});
      h.host().pointerPressed({cel.midX(), cel.midY()});
      h.host().pointerMoved({b.x + 0.3 * pw, b.y + 0.3 * pw});
      h.update();
      const Rgba8 blanc = h.render().at(anneau);
      EXPECT_GE(std::min({blanc.r, blanc.g, blanc.b}), 215) << int(blanc.r) << "," << int(blanc.g) << "," << int(blanc.b);
      h.host().pointerReleased({b.x + 0.3 * pw, b.y + 0.3 * pw});
    }
  }
}

TEST(CuisineHote, EmptyJarIsDrawnAtThirtyPercent) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Cuisine k;
  k.jarres = {{"a", "🥕", "a", 1}, {"b", "🥚", "b", 0}};
  TestHost h([&](BuildContext&) { return k.vue().body(); }, {444, 168}, 2);
  auto g = k.vue().etagereVue();
  const Bitmap& bm = h.render();
  // Near the top of each tile: the tile's own white at 9 % over the strip's 4 %.
  const Rect plein = g.cellule(0), vide = g.cellule(1);
  const int bande = bm.at({g.bande.x + 3, 84}).a;
  const int a1 = bm.at({plein.midX(), plein.y + 3}).a, a0 = bm.at({vide.midX(), vide.y + 3}).a;
  EXPECT_NEAR(bande, 10, 2);
  EXPECT_NEAR(a1 - bande, 22, 3);
  EXPECT_NEAR(a0 - bande, 0.3 * 22, 3);
  // And it takes no clicks.
  h.tap(Point{vide.midX(), vide.midY()});
  EXPECT_TRUE(k.pot.empty());
}

TEST(JeuxHote, DegenerateSizesDrawWithoutFailing) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  struct Case {
    const char* name;
    double w, h;
  };
  const Case cases[] = {{"no width", 0, 182}, {"negative width", -20, 182}, {"no stage above the band", 444, 38},
                        {"shorter than the band", 444, 20}, {"kitchen too low for a row", 444, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> appels;
    auto jardin = JardinInteractif(InteractifApercu::cases(), InteractifApercu::graines(), c.w, c.h,
                                   [&](int, const std::string&) { appels.push_back("planter"); }, [&](int) { appels.push_back("arroser"); },
                                   [&](int) { appels.push_back("recolter"); });
    TestHost h([&](BuildContext&) { return jardin.body(); }, {444, 200});
    h.render();
    h.tap(Point{222, 100});
    h.drag({60, 120}, {230, 90}, 4);
    queue.advance(Seconds{0.5});
    h.render();
    EXPECT_TRUE(appels.empty());
    auto cuisine = InteractifApercu::cuisine(c.w, c.h);
    TestHost k([&](BuildContext&) { return cuisine.body(); }, {444, 200});
    k.render();
    k.tap(Point{400, 5});
    queue.advance(Seconds{0.5});
    k.render();
  }
}

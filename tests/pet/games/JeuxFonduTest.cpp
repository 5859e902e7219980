// Layers of the games that come or go with a hover, the end of a drag or a
// removal from the pot: they fade with that change's spring rather than
// jump, and are gone once it settles. Pixels of a still picture (the wall
// clock fixed) in virtual time.
#include "base/ManualQueue.h"
#include "pet/games/CuisineInteractive.h"
#include "pet/games/InteractifApercu.h"
#include "pet/games/JardinInteractif.h"
#include "pet/games/JardinDansHote.h"
#include "ui/Animation.h"
#include "ui/Node.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace brim;
using namespace brim::ui;

namespace {

const WallTime kFixe = kReferenceDate + std::chrono::seconds(800000000);
constexpr double kImage = 1.0 / 30;

struct JardinFige {
  std::vector<std::optional<CaseJardin>> cases = InteractifApercu::cases();
  std::vector<Graine> graines = {{"tomate", "🍅", "5 h"}};
  int appels = 0;
  JardinInteractif vue() {
    return JardinInteractif(
               cases, graines, 444, 182, [this](int, const std::string&) { ++appels; }, [this](int) { ++appels; },
               [this](int) { ++appels; })
        .fixe(kFixe);
  }
};

// The premultiplied channels of the pixels of a region (points), so that a
// layer drawn at opacity a moves each of them a times its full way.
std::vector<double> region(const Bitmap& b, Rect r) {
  std::vector<double> out;
  const double pas = 1 / b.scale();
  for (double y = r.y; y < r.maxY(); y += pas)
    for (double x = r.x; x < r.maxX(); x += pas) {
      const Rgba8 p = b.at({x, y});
      const double a = p.a / 255.0;
      out.insert(out.end(), {p.r * a, p.g * a, p.b * a, double(p.a)});
    }
  return out;
}
// How much of the way from `sans` (the layer absent) to `avec` (the layer
// fully there) the region is.
double part(const std::vector<double>& v, const std::vector<double>& sans, const std::vector<double>& avec) {
  double num = 0, den = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    num += (v[i] - sans[i]) * (avec[i] - sans[i]);
    den += (avec[i] - sans[i]) * (avec[i] - sans[i]);
  }
  return den > 0 ? num / den : 0;
}
// A spring from 1 to 0 (response, damping fraction), τ seconds in.
double sortie(double response, double damping, double tau) { return Spring{response, damping}.displacement(1, 0, tau); }

// Steps the host one frame of the games' timelines.
void image(ManualQueue& q, TestHost& h) {
  q.advance(Seconds(kImage));
  h.update();
}

// Follows a layer's fade from the frame after its change: for six frames
// its part of the way from `sans` to `avec` follows the spring towards
// `vers` (1: coming, 0: going), and a second later it is all the way there.
void suivreLeFondu(ManualQueue& q, TestHost& h, Rect r, const std::vector<double>& sans, const std::vector<double>& avec, Spring ressort,
                   double vers, double tolerance) {
  double tau = 0;
  for (int k = 1; k <= 6; ++k) {
    image(q, h);
    tau += kImage;
    SCOPED_TRACE("frame " + std::to_string(k));
    const double reste = ressort.displacement(1, 0, tau);
    EXPECT_NEAR(part(region(h.render(), r), sans, avec), vers > 0 ? 1 - reste : reste, tolerance);
  }
  q.advance(Seconds{1});
  h.update();
  EXPECT_NEAR(part(region(h.render(), r), sans, avec), vers, 0.01);
}

}  // namespace

// What a packet drop leaves fades out with the drop's spring: the refusing
// box's halo (the pointer stays over the box, so it stays hovered and
// raised), and the lifted packet dropped over no box.
TEST(JeuxFondu, WhatAPacketDropLeavesFadesOutWithItsSpring) {
  struct Case {
    const char* name;
    std::function<Point(JardinInteractif&)> lache;  // where the packet is dropped (host)
    std::function<Rect(Point)> sonde;              // the probe, from the drop point
    std::optional<std::string> indice;
  };
  const Case cases[] = {
      // Box 5 grows: a seed there is refused. The halo's tip right of its planter, the box raised.
      {"halo",
       [](JardinInteractif& g) { return hote(g.bac(5).p); },
       [](Point) {
         const auto b5 = JardinFige().vue().bac(5);
         return Rect{hote({b5.p.x + 0.57 * b5.w, b5.p.y - 4}).x, hote({0, b5.p.y - 4}).y, 3, 2};
       },
       "Ce bac est déjà occupé"},
      // The lifted card's paper left of its emoji.
      {"lifted packet", [](JardinInteractif&) { return hote({40, 160}); }, [](Point l) { return Rect{l.x - 14, l.y + 2, 4, 4}; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scoped(queue);
    JardinFige j;
    TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222}, 2);
    auto g = j.vue();
    const Point lache = c.lache(g);
    const Rect sonde = c.sonde(lache);
    h.host().pointerMoved(lache);
    h.update();
    queue.advance(Seconds{1});
    h.update();
    const auto sans = region(h.render(), sonde);
    h.host().pointerMoved(kSachet);
    h.host().pointerPressed(kSachet);
    h.host().pointerMoved(lache);
    h.update();
    image(queue, h);
    const auto avec = region(h.render(), sonde);
    ASSERT_GT(part(avec, sans, avec), 0.99) << "the layer does not show while the packet is held there";
    h.host().pointerReleased(lache);
    h.update();
    EXPECT_EQ(h.accessibilityLabel("indice"), c.indice);
    suivreLeFondu(queue, h, sonde, sans, avec, Spring{0.35, 0.75}, 0, 0.08);
    EXPECT_EQ(j.appels, 0);
  }
}

TEST(JeuxFondu, StreamAndRainFadeWithTheCansReturnOverARefusingBox) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  JardinFige j;
  TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222}, 2);
  auto g = j.vue();
  const auto b4 = g.bac(4);  // empty: the can's drop there is refused
  // Where the rain falls over box 4, above its planter.
  const Rect pluie{hote({b4.p.x - 0.3 * b4.w, 0}).x, hote({0, b4.p.y - 0.55 * b4.w}).y, 0.6 * b4.w, 0.3 * b4.w};
  const Point tenu = [&] {
    // A pointer whose 42° spout lies over box 4's centre.
    const Point bec = g.bec({0, 0}, 42);
    return Point{b4.p.x - bec.x, b4.p.y - bec.y};
  }();
  ASSERT_EQ(g.bacSous(g.bec(tenu, 42)), 4);
  const auto sans = region(h.render(), pluie);
  h.host().pointerMoved(hote(g.maisonArrosoir()));
  h.host().pointerPressed(hote(g.maisonArrosoir()));
  h.host().pointerMoved(hote(tenu));
  h.update();
  image(queue, h);
  auto ecart = [&](const Bitmap& b) {
    double d = 0;
    const auto v = region(b, pluie);
    for (std::size_t i = 0; i < v.size(); ++i) d += std::fabs(v[i] - sans[i]);
    return d;
  };
  const double pendant = ecart(h.render());
  ASSERT_GT(pendant, 0);
  h.host().pointerReleased(hote(tenu));
  h.update();
  EXPECT_EQ(h.accessibilityLabel("indice"), "Plante d'abord une graine ici 🌱");
  image(queue, h);
  // Still raining the frame after the release, fainter.
  const double apres = ecart(h.render());
  EXPECT_GT(apres, 0.3 * pendant);
  EXPECT_LT(apres, pendant);
  queue.advance(Seconds{1.5});
  h.update();
  EXPECT_LT(ecart(h.render()), 0.01 * pendant);
  EXPECT_EQ(j.appels, 0);
}

TEST(JeuxFondu, HoverHintFadesInAndOutWithTheHover) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  JardinFige j;
  TestHost h([&](BuildContext&) { return j.vue().body(); }, {444, 222}, 2);
  auto g = j.vue();
  const auto pose = g.poseBac(JardinEtat{}, 4, 0, 0);  // box 4 is empty
  const Point loin = hote({20, 150});
  h.host().pointerMoved(loin);
  h.update();
  // A line of the hint's capsule halfway between its resting and raised
  // places (it rises 3 points with the hover), left of its text.
  const double y = hote(pose.labelCentre).y - 1.5;
  const Rect ligne{hote(pose.labelCentre).x - 80, y, 80, 0.5};
  const auto avant = region(h.render(), ligne);
  h.host().pointerMoved(hote(pose.p));
  h.update();
  queue.advance(Seconds{1});
  h.update();
  const auto apres = region(h.render(), ligne);
  // The capsule's left end: the first point the hint darkens by a third.
  double bord = NAN;
  for (std::size_t i = 0; i + 3 < avant.size(); i += 4)
    if (apres[i + 1] < avant[i + 1] * 0.67 - 5) {
      bord = ligne.x + double(i / 4) / 2;
      break;
    }
  ASSERT_FALSE(std::isnan(bord));
  ASSERT_GT(bord, ligne.x + 10);
  const Rect sonde{bord + 1, y, 2, 0.5};
  h.host().pointerMoved(loin);
  h.update();
  queue.advance(Seconds{1});
  h.update();
  const auto sans = region(h.render(), sonde);
  h.host().pointerMoved(hote(pose.p));
  h.update();
  queue.advance(Seconds{1});
  h.update();
  const auto avec = region(h.render(), sonde);
  ASSERT_GT(part(avec, sans, avec), 0.99);
  const Rect bande = sonde;
  // In: part of the way after two frames, all of it once settled.
  h.host().pointerMoved(loin);
  h.update();
  queue.advance(Seconds{1});
  h.update();
  h.host().pointerMoved(hote(pose.p));
  h.update();
  {
    SCOPED_TRACE("in");
    suivreLeFondu(queue, h, bande, sans, avec, Spring{0.3, 0.75}, 1, 0.1);
  }
  // Out: the same.
  h.host().pointerMoved(loin);
  h.update();
  SCOPED_TRACE("out");
  suivreLeFondu(queue, h, bande, sans, avec, Spring{0.3, 0.75}, 0, 0.1);
}

namespace {
// The view leaving under a fade whose subtree carries `tag`: its progress
// (its opacity), or none when no such view is leaving.
std::optional<double> sortante(Node& racine, const std::string& tag) {
  std::optional<double> out;
  std::function<bool(Node&)> porte = [&](Node& n) {
    if (auto* m = dynamic_cast<MetaNode*>(&n); m && m->kind == MetaNode::Kind::tag && m->text == tag) return true;
    bool trouve = false;
    n.forEachChild([&](Node& c) { trouve = trouve || porte(c); });
    return trouve;
  };
  std::function<void(Node&)> walk = [&](Node& n) {
    if (auto* m = dynamic_cast<MetaNode*>(&n); m && m->kind == MetaNode::Kind::transition && m->removing && porte(n)) out = m->progress;
    n.forEachChild(walk);
  };
  walk(racine);
  return out;
}
}  // namespace

TEST(JeuxFondu, TheLastPotSlotFadesOutUnderTheRemovalSpring) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::vector<std::string> pot{"carotte", "oeuf"};
  auto cuisine = [&] {
    return CuisineInteractive({}, {[&] { return pot; }, [&](std::vector<std::string> v) { pot = std::move(v); }}, &InteractifApercu::emoji, 444,
                              168, [] {})
        .fixe(kFixe);
  };
  TestHost h([&](BuildContext&) { return cuisine().body(); }, {444, 168}, 2);
  queue.advance(Seconds{2});  // the falls are long over
  h.update();
  h.tap(Point{131.5, 57.46});  // the resting first ingredient
  ASSERT_EQ(pot, (std::vector<std::string>{"oeuf"}));
  h.update();
  double tau = 0;
  for (int k = 1; k <= 6; ++k) {
    image(queue, h);
    tau += kImage;
    SCOPED_TRACE(k);
    const auto p = sortante(*h.host().root(), "ingredient:1");
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(*p, sortie(0.3, 0.825, tau), 0.02);
  }
  queue.advance(Seconds{1});
  h.update();
  EXPECT_EQ(sortante(*h.host().root(), "ingredient:1"), std::nullopt);
  EXPECT_EQ(h.count("ingredient:1"), 0);
  EXPECT_EQ(h.count("ingredient:0"), 1);
}

// A gesture's effect runs on the monotonic clock: with the wall clock set an
// hour back or forward right after it, the garden still shows it a moment
// later and shows the plain boxes again once its time is over, like a twin
// garden where nothing happened.
TEST(JeuxFondu, EffectsRunTheirTimeWhateverTheWallClockDoes) {
  struct Case {
    const char* name;
    std::function<void(TestHost&, JardinInteractif&)> geste;
  };
  const Case cases[] = {
      {"harvest", [](TestHost& h, JardinInteractif&) { h.tap(hote({157.92, 34.6})); }},  // box 0 is ripe
      {"planting",
       [](TestHost& h, JardinInteractif& g) {
         h.tap(kSachet);
         h.tap(hote(g.bac(4).p));  // empty
       }},
      {"watering",
       [](TestHost& h, JardinInteractif& g) {
         const Point bec = g.bec({0, 0}, 42);
         const Point tenu{g.bac(5).p.x - bec.x, g.bac(5).p.y - bec.y};  // growing, not watered
         h.drag(hote(g.maisonArrosoir()), hote(tenu), 8);
       }},
  };
  for (const Case& c : cases) {
    for (double saut : {-3600.0, 3600.0}) {
      SCOPED_TRACE(std::string(c.name) + (saut < 0 ? ", clock set back" : ", clock set forward"));
      ManualQueue queue;
      ScopedMainQueue scoped(queue);
      JardinFige ja, jb;
      TestHost a([&](BuildContext&) { return ja.vue().body(); }, {444, 222});
      TestHost b([&](BuildContext&) { return jb.vue().body(); }, {444, 222});
      // The stage and the boxes, above the packet row (a planting clears
      // the choice there).
      const Rect scene{0, kDy + 24, 444, 182 - 38 - 24};
      auto jardin = ja.vue();
      c.geste(a, jardin);
      ASSERT_EQ(ja.appels, 1);
      const Point ailleurs = hote({440, 178});
      for (TestHost* h : {&a, &b}) {
        h->host().pointerMoved(ailleurs);
        h->update();
      }
      queue.setWallNow(queue.wallNow() + std::chrono::duration_cast<WallTime::duration>(Seconds(saut)));
      auto ecart = [&] {
        const auto va = region(a.render(), scene), vb = region(b.render(), scene);
        double d = 0;
        for (std::size_t i = 0; i < va.size(); ++i) d += std::fabs(va[i] - vb[i]);
        return d;
      };
      queue.advance(Seconds{0.3});
      const double pendant = ecart();
      EXPECT_GT(pendant, 1000);
      queue.advance(Seconds{3});
      EXPECT_LT(ecart(), 0.01 * pendant);
    }
  }
}

// Each effect on the test host, the picture frozen so that only ages move:
// with the wall clock set back (or forward) an hour right after the
// gesture, the garden shows frame for frame what it shows when the clock
// stays, on both sides of each of the effect's ends; the effect's last
// part is still there just before its end and the plain garden is back
// just after it.
TEST(JeuxFondu, EffectsEndOnTimeAlsoAfterTheWallClockMoves) {
  struct Case {
    const char* name;
    std::function<void(TestHost&, JardinInteractif&)> geste;
    std::vector<double> fins;  // the ends of the effect's parts, the last one last
  };
  const Case cases[] = {
      // The crop's flight, then its sparkles.
      {"harvest", [](TestHost& h, JardinInteractif&) { h.tap(hote({157.92, 34.6})); }, {1.1, 1.35}},
      // The seed and the sprout, then the sparkles.
      {"planting",
       [](TestHost& h, JardinInteractif& g) {
         h.tap(kSachet);
         h.tap(hote(g.bac(4).p));
       },
       {1.4, 1.7}},
      // The rain, the sparkles, then the wet soil.
      {"watering",
       [](TestHost& h, JardinInteractif& g) {
         const Point bec = g.bec({0, 0}, 42);
         h.drag(hote(g.maisonArrosoir()), hote({g.bac(5).p.x - bec.x, g.bac(5).p.y - bec.y}), 8);
       },
       {1.3, 1.7, 3.0}},
  };
  const Rect scene{0, kDy + 24, 444, 182 - 38 - 24};  // above the packet row, below the hint
  for (const Case& c : cases) {
    std::vector<double> ages{0.3};
    for (double fin : c.fins) ages.insert(ages.end(), {fin - 0.05, fin + 0.05});
    // The garden's pictures at those ages after the gesture, the wall clock
    // moved by `saut` right after it; and, at the last two, the plain garden's.
    struct Images {
      std::vector<std::vector<double>> effet, nu;
    };
    auto filmer = [&](double saut) {
      ManualQueue queue;
      ScopedMainQueue scoped(queue);
      JardinFige ja, jb;
      TestHost a([&](BuildContext&) { return ja.vue().body(); }, {444, 222});
      TestHost nu([&](BuildContext&) { return jb.vue().body(); }, {444, 222});
      auto jardin = ja.vue();
      c.geste(a, jardin);
      EXPECT_EQ(ja.appels, 1);
      for (TestHost* h : {&a, &nu}) {
        h->host().pointerMoved(hote({440, 178}));
        h->update();
      }
      const double debut = queue.now().count();  // the gestures took no virtual time
      queue.setWallNow(queue.wallNow() + std::chrono::duration_cast<WallTime::duration>(Seconds(saut)));
      Images out;
      for (std::size_t k = 0; k < ages.size(); ++k) {
        queue.advanceTo(Seconds(debut + ages[k]));
        out.effet.push_back(region(a.render(), scene));
        if (k + 2 >= ages.size()) out.nu.push_back(region(nu.render(), scene));
      }
      return out;
    };
    auto ecart = [](const std::vector<double>& x, const std::vector<double>& y) {
      double d = 0;
      for (std::size_t i = 0; i < x.size(); ++i) d += std::fabs(x[i] - y[i]);
      return d;
    };
    // Pictures repainted along different damages may differ by a unit where
    // a repainted rectangle's edge crosses a gradient; a layer left behind
    // differs by far more.
    auto ecartVisible = [](const std::vector<double>& x, const std::vector<double>& y) {
      double d = 0;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i] - y[i]) > 1.5) d += std::fabs(x[i] - y[i]);
      return d;
    };
    SCOPED_TRACE(c.name);
    const Images stable = filmer(0);
    const std::size_t n = ages.size();
    EXPECT_GT(ecart(stable.effet[n - 2], stable.nu[0]), 50) << "nothing left of the effect just before its end";
    EXPECT_EQ(ecartVisible(stable.effet[n - 1], stable.nu[1]), 0) << "the effect outlives its end";
    for (double saut : {-3600.0, 3600.0}) {
      SCOPED_TRACE(saut < 0 ? "clock set back" : "clock set forward");
      const Images saute = filmer(saut);
      for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE("age " + std::to_string(ages[k]));
        EXPECT_EQ(ecart(saute.effet[k], stable.effet[k]), 0);
      }
    }
  }
}

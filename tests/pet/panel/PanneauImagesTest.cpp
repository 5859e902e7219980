// What the pet panel costs at rest, on the test host in virtual time at
// scale 2, ticked like a 60 Hz display: the figure's blinks and the bed's
// breath and letters repaint only around the figure, and a panel where
// nothing moves asks for no frame.
#include "base/Http.h"
#include "base/ManualQueue.h"
#include "pet/figure/BedView.h"
#include "pet/figure/Boule.h"
#include "pet/model/FakeFriendsLink.h"
#include "pet/panel/NuveloPanneau.h"
#include "ui/RenderCache.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace brim {
namespace {

using namespace ui;

constexpr double kTick = 1.0 / 60;

constexpr const char* kJeuImages = R"({"recettes": [{"id": "crepe", "nom": "Crêpe", "emoji": "🥞"}],
  "accessoires": {"couronne": {"nom": "Couronne", "emoji": "👑", "niveau": 1}}})";

std::string etat(bool dort, const char* humeur) {
  return std::string(R"({"stats": {"ventre": 60, "calins": 60, "toilette": 60, "energie": 80}, "humeur": ")") + humeur +
         R"(", "dort": )" + (dort ? "true" : "false") +
         R"(, "xp": 35, "niveau": {"nom": "Pousse", "xp": 20, "suivant": {"nom": "Bourgeon", "xp": 50}}, "etoiles": 7,
  "frigo": {"crepe": 2}, "mots": [], "journal": [{"quand": 1700000000000, "emoji": "🍳", "texte": "Une crêpe"}],
  "potager": [null, null, null, null, null, null], "maintenant": 1700003600000})";
}

bool inside(Rect r, Rect box) { return r.x >= box.x && r.y >= box.y && r.maxX() <= box.maxX() && r.maxY() <= box.maxY(); }

// The panel over a model that holds one pet state (none: the panel waits
// for one). The token's store has not answered, so the model keeps it.
struct Panneau {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  std::string dossier = std::filesystem::path(::testing::TempDir()) / "panneau-images";
  UserDefaults defaults{dossier};
  HttpClient http;
  std::shared_ptr<FakeFriendsLink> link = std::make_shared<FakeFriendsLink>();
  std::shared_ptr<NuveloFoyer> foyer;
  std::unique_ptr<TestHost> h;
  double scale;

  // mur: the wall clock's time at the start (default: the machine's).
  Panneau(std::optional<std::string> e, NuveloPanneau::Rubrique r = NuveloPanneau::Rubrique::soins, std::vector<std::string> marmite = {},
          std::optional<WallTime> mur = {}, double scale = 2)
      : scale(scale) {
    if (mur) queue.setWallNow(*mur);
    link->connu = false;
    foyer = NuveloFoyer::create(link, defaults, http);
    if (e) foyer->loadPreview(*e, kJeuImages, queue.wallNow());
    NuveloPanneau::Options o;
    o.rubrique = r;
    o.hasard = [] { return 0.5; };
    o.marmite = std::move(marmite);
    NuveloPanneau p(*foyer, o);
    h = std::make_unique<TestHost>([p](BuildContext&) { return p.body(); }, Size{480, 312}, scale);
    h->host().observe(*foyer);
    h->render();
  }
  ~Panneau() {
    h.reset();
    http.cancelAll();
    queue.runPending();
  }

  // Ticks the host for `secondes` like a display clock, drawing when it
  // asks; `chaque` sees each frame's damage before it is drawn. Returns the
  // frames drawn.
  int tourner(double secondes, const std::function<void(const std::vector<Rect>&)>& chaque = {}) {
    int images = 0;
    for (int k = 0; k < int(secondes / kTick); ++k) {
      queue.advance(Seconds(kTick));
      if (!h->host().needsFrame()) continue;
      h->update();
      if (chaque) chaque(h->host().damage());
      h->render();
      ++images;
    }
    return images;
  }

  // The kept image against the panel drawn whole at the same moment: the
  // pixels that differ by more than `tolerance` in a channel. With
  // BRIMLET_LOOK_DIR set, both are saved there.
  int ecart(const std::string& nom, int tolerance = 0) {
    const Bitmap& garde = h->render();
    Bitmap entier = renderOffscreen({480, 312}, scale, [&](Painter& p) { h->host().draw(p); });
    if (const char* dossier = std::getenv("BRIMLET_LOOK_DIR")) {
      garde.writePng(std::string(dossier) + "/" + nom + "-kept.png");
      entier.writePng(std::string(dossier) + "/" + nom + "-whole.png");
    }
    int n = 0;
    for (int y = 0; y < garde.height(); ++y)
      for (int x = 0; x < garde.width(); ++x) {
        const Rgba8 a = garde.pixel(x, y), b = entier.pixel(x, y);
        n += std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance || std::abs(a.b - b.b) > tolerance ||
             std::abs(a.a - b.a) > tolerance;
      }
    return n;
  }
};

}  // namespace

// The awake pet in the header and the figure that waits for a pet blink
// every few seconds: each blink repaints the figure, not the panel.
TEST(PanneauImages, BlinksRepaintOnlyTheFigure) {
  struct Case {
    const char* name;
    std::optional<std::string> etat;
    double size;
  };
  const Case cases[] = {{"awake pet", etat(false, "calme"), 54}, {"waiting for a pet", std::nullopt, 56}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panneau p(c.etat);
    ASSERT_EQ(p.h->count("boule"), 1);
    p.tourner(1);
    // The figure's frame, and what its face and headwear may reach past it.
    const Rect figure = p.h->frame("boule").grownBy(0.12 * c.size + 2);
    const int builds = p.h->host().builds();
    double pire = 0;
    // Pauses between blinks are 5.5 s at most: two blinks at least.
    const int images = p.tourner(12, [&](const std::vector<Rect>& damage) {
      double aire = 0;
      for (const Rect& r : damage) {
        EXPECT_TRUE(inside(r, figure)) << r.x << "," << r.y << " " << r.width << "×" << r.height;
        aire += r.width * r.height;
      }
      pire = std::max(pire, aire);
    });
    EXPECT_GE(images, 4) << "the figure never blinked";
    EXPECT_EQ(p.h->host().builds(), builds) << "a blink built the panel";
    EXPECT_LE(pire, figure.width * figure.height);
    EXPECT_EQ(p.ecart(c.etat ? "awake" : "waiting"), 0);
  }
}

// The pet asleep in its bed: the blanket breathes and the letters rise at
// every one of its frames, and each frame repaints only around the bed (the letters
// rise above it) without building the panel again.
TEST(PanneauImages, AsleepPetRepaintsOnlyTheBed) {
  Panneau p(etat(true, "calme"));
  ASSERT_EQ(p.h->count("lit"), 1);
  p.tourner(1);
  const double S = 1.35 * 54;
  const Rect lit = p.h->frame("lit");
  const double haut = 0.32 * S + 4;  // the risen letters and their shadow
  const Rect permis{lit.x - 2, lit.y - haut, lit.width + 4, lit.height + haut + 2};
  const int builds = p.h->host().builds();
  double pire = 0;
  const int images = p.tourner(3, [&](const std::vector<Rect>& damage) {
    double aire = 0;
    for (const Rect& r : damage) {
      EXPECT_TRUE(inside(r, permis)) << r.x << "," << r.y << " " << r.width << "×" << r.height;
      aire += r.width * r.height;
    }
    pire = std::max(pire, aire);
  });
  // At its own pace: about a device pixel of the letters' way per frame.
  // Its ticks are counted from when it appeared: 3 s may hold one at each end.
  const double intervalle = BedView::frameInterval(S, 2);
  EXPECT_GE(images, int(3 / (intervalle + kTick))) << "the bed stands still";
  EXPECT_LE(images, int(3 / intervalle) + 1);
  EXPECT_EQ(p.h->host().builds(), builds) << "the panel was built again";
  EXPECT_LE(pire, lit.width * lit.height);
  EXPECT_EQ(p.h->count("lit"), 1);
  EXPECT_EQ(p.ecart("asleep"), 0);
}

// Over one breath of the pet asleep, at both scales: every frame the bed
// asks for shows something new (a frame whose pixels equal the previous
// one's was wasted), each rectangle it repaints holds a pixel that changed
// (no repaint around a letter that stood still), and the kept image is the
// panel drawn whole at that moment.
TEST(PanneauImages, AsleepFramesEachShowSomethingNew) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Panneau p(etat(true, "calme"), NuveloPanneau::Rubrique::soins, {}, {}, scale);
    ASSERT_EQ(p.h->count("lit"), 1);
    p.tourner(1);
    const Bitmap& image = p.h->render();
    std::vector<Rgba8> avant(std::size_t(image.width() * image.height()));
    // What the previous frame showed, taken again where a frame repainted.
    auto garder = [&](const Bitmap& b, Rect r) {
      for (int y = std::max(0, int(r.y * scale)); y < std::min(b.height(), int(std::ceil(r.maxY() * scale))); ++y)
        for (int x = std::max(0, int(r.x * scale)); x < std::min(b.width(), int(std::ceil(r.maxX() * scale))); ++x)
          avant[std::size_t(y * b.width() + x)] = b.pixel(x, y);
    };
    garder(image, {0, 0, 480, 312});
    int images = 0;
    for (int k = 0; k < int(5.2 / kTick); ++k) {
      p.queue.advance(Seconds(kTick));
      if (!p.h->host().needsFrame()) continue;
      p.h->update();
      const std::vector<Rect> damage = p.h->host().damage();
      const Bitmap& apres = p.h->render();
      ++images;
      auto change = [&](int x, int y) {
        const Rgba8 a = avant[std::size_t(y * apres.width() + x)], b = apres.pixel(x, y);
        return a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
      };
      // The kept image changes only where it is repainted.
      int changees = 0;
      for (const Rect& r : damage) {
        int ici = 0;
        for (int y = std::max(0, int(r.y * scale)); y < std::min(apres.height(), int(std::ceil(r.maxY() * scale))); ++y)
          for (int x = std::max(0, int(r.x * scale)); x < std::min(apres.width(), int(std::ceil(r.maxX() * scale))); ++x)
            ici += change(x, y);
        EXPECT_GT(ici, 0) << "repainted for nothing: " << r.x << "," << r.y << " " << r.width << "×" << r.height;
        changees += ici;
      }
      EXPECT_GT(changees, 0) << "frame " << images << " at " << p.h->host().now() << " s shows what the previous one showed";
      if (images % 16 == 0) EXPECT_EQ(p.ecart("asleep-frame"), 0) << "frame " << images;
      for (const Rect& r : damage) garder(apres, r);
    }
    EXPECT_EQ(p.ecart("asleep-breath"), 0);
    const double intervalle = BedView::frameInterval(1.35 * 54, scale);
    EXPECT_GE(images, int(5.2 / (intervalle + kTick)));
    EXPECT_LE(images, int(5.2 / intervalle) + 1);
  }
}

// A pet whose face does not blink (a sleepy, loving or dizzy mood) on the
// sections where nothing else moves (the kitchen's flames always do): once
// the gauges' springs settled, nothing asks for a frame. The garden only
// looks at its clock again now and then, for its countdowns.
TEST(PanneauImages, StillPanelAsksForNoFrame) {
  using R = NuveloPanneau::Rubrique;
  struct Case {
    R rubrique;
    bool horloge;
  };
  const Case cases[] = {{R::soins, false}, {R::potager, true}, {R::journal, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(NuveloPanneau::label(c.rubrique));
    Panneau p(etat(false, "fatigue"), c.rubrique);
    ASSERT_EQ(p.h->count("nuvelo.entete"), 1);
    p.tourner(1);
    EXPECT_EQ(p.tourner(8), 0);
    if (!c.horloge) {
      EXPECT_FALSE(p.h->host().nextFrameTime());
    }
    EXPECT_EQ(p.h->count("nuvelo.entete"), 1);
  }
}

// The kitchen at rest, its pot empty or holding two ingredients: its
// flames, its steam and the ingredients' bobbing move about 11 times a second
// without a build of the panel, each frame repaints only around them, and
// the kept image is the panel drawn whole.
TEST(PanneauImages, KitchenAtRestMovesWithoutABuild) {
  struct Case {
    const char* name;
    std::vector<std::string> pot;
  };
  const Case cases[] = {{"empty pot", {}}, {"two ingredients", {"farine", "oeuf"}}};
  // The kitchen's frames follow the wall clock; the host's ticks (1/60 s)
  // fall anywhere in them. At some of these moments a layer drawn late
  // once went on half a frame behind the others, on a beat of its own.
  const int millisecondes[] = {0, 9, 17, 25, 30};
  for (const Case& c : cases)
    for (int ms : millisecondes) {
      SCOPED_TRACE(std::string(c.name) + ", wall clock at +" + std::to_string(ms) + " ms");
      Panneau p(etat(false, "fatigue"), NuveloPanneau::Rubrique::cuisine, c.pot,
                kReferenceDate + std::chrono::seconds(800000000) + std::chrono::milliseconds(ms));
      ASSERT_EQ(p.h->count("nuvelo.cuisine.jeu"), 1);
      p.tourner(1);
      const int builds = p.h->host().builds();
      double pire = 0;
      const int images = p.tourner(2, [&](const std::vector<Rect>& damage) {
        double aire = 0;
        for (const Rect& r : damage) aire += r.width * r.height;
        pire = std::max(pire, aire);
      });
      EXPECT_GE(images, 19);
      EXPECT_LE(images, 25);
      EXPECT_EQ(p.h->host().builds(), builds);
      // The steam's column and the flames: a tenth of the panel.
      EXPECT_LE(pire, 0.1 * 480 * 312);
      // Where the full pot's steam puffs overlap, a few levels of their faint
      // white may differ.
      EXPECT_EQ(p.ecart(std::string("cuisine-") + (c.pot.empty() ? "vide" : "pleine"), 8), 0);
    }
}

// The kitchen's steam rises over the section pills at every frame: they are
// laid down from their kept pictures, their texts not drawn again, and the
// kept image is the panel drawn whole there pixel for pixel.
TEST(PanneauImages, KitchenSteamLaysTheSectionPillsDownWithoutDrawingThem) {
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Panneau p(etat(false, "fatigue"), NuveloPanneau::Rubrique::cuisine, {}, {}, scale);
    const char* const labels[] = {"Soins", "Cuisine", "Potager", "Journal"};
    std::vector<Rect> pilules;
    for (const char* l : labels) pilules.push_back(p.h->frame(std::string("nuvelo.pilule.") + l));
    ASSERT_GT(pilules[0].width, 10);
    p.tourner(0.5);
    std::map<std::string, int> dessins;
    RenderCache::main().textDrawn = [&](std::string_view s) { ++dessins[std::string(s)]; };
    int surPilules = 0;
    p.tourner(2, [&](const std::vector<Rect>& damage) {
      bool touche = false;
      for (const Rect& r : damage)
        for (const Rect& q : pilules) touche |= r.x < q.maxX() && q.x < r.maxX() && r.y < q.maxY() && q.y < r.maxY();
      surPilules += touche;
    });
    RenderCache::main().textDrawn = nullptr;
    ASSERT_GE(surPilules, 20) << "the steam reaches the pills";
    for (const char* l : labels) EXPECT_LE(dessins[l], 1) << l;
    EXPECT_EQ(p.ecart(scale == 1 ? "pilules-vapeur-1" : "pilules-vapeur-2"), 0);
  }
}

// A section left and one chosen, once their change has settled, show as in
// a panel opened on the chosen section: no pill keeps how it looked while
// it changed.
TEST(PanneauImages, SectionPillsAfterAChangeShowAsInAPanelOpenedThere) {
  using R = NuveloPanneau::Rubrique;
  const WallTime mur = kReferenceDate + std::chrono::seconds(800000000);
  struct Case {
    R depart, arrivee;
  };
  // Chosen sections that hold still, so that only the pills can differ.
  const Case cases[] = {{R::soins, R::journal}, {R::soins, R::potager}, {R::cuisine, R::potager}};
  for (const double scale : {1.0, 2.0})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NuveloPanneau::label(c.depart)) + " to " + NuveloPanneau::label(c.arrivee) + " at scale " +
                 std::to_string(int(scale)));
    Panneau change(etat(false, "fatigue"), c.depart, {}, mur, scale);
    change.tourner(0.5);
    change.h->tap(std::string("nuvelo.pilule.") + NuveloPanneau::label(c.arrivee));
    // The pointer then leaves the pills, in both panels.
    const Point ailleurs{1, 311};
    change.h->move(ailleurs);
    change.tourner(2);
    Panneau ouvert(etat(false, "fatigue"), c.arrivee, {}, mur, scale);
    ouvert.h->move(ailleurs);
    ouvert.tourner(0.5);
    const Bitmap& a = change.h->render();
    const Bitmap& b = ouvert.h->render();
    if (const char* dossier = std::getenv("BRIMLET_LOOK_DIR")) {
      const std::string nom = std::string(dossier) + "/pilules-" + NuveloPanneau::label(c.depart) + "-" +
                              NuveloPanneau::label(c.arrivee);
      a.writePng(nom + "-change.png");
      b.writePng(nom + "-ouvert.png");
    }
    int n = 0, vus = 0;
    for (const char* pilule : {"Soins", "Cuisine", "Potager", "Journal"}) {
      const Rect f = ouvert.h->frame(std::string("nuvelo.pilule.") + pilule);
      ASSERT_EQ(change.h->frame(std::string("nuvelo.pilule.") + pilule), f) << pilule;
      for (int y = int(f.y * scale); y < int(f.maxY() * scale); ++y)
        for (int x = int(f.x * scale); x < int(f.maxX() * scale); ++x) {
          const Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
          ++vus;
          n += p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a;
        }
    }
    EXPECT_GT(vus, 250 * scale * scale);
    EXPECT_EQ(n, 0) << "pixels of the pills that differ";
  }
}

}  // namespace brim

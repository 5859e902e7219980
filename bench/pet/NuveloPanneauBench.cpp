// One whole frame of the pet panel at scale 2 (480 × 312 points), warm: each
// iteration rebuilds, lays out and redraws all of it, as after a change of
// the pet's state. One per section, and the care tiles under a scene.
#include <benchmark/benchmark.h>

#include "base/Http.h"
#include "base/ManualQueue.h"
#include "pet/model/FakeFriendsLink.h"
#include "pet/panel/NuveloPanneau.h"
#include "ui/OffscreenHost.h"
#include "BenchFonts.h"

#include <filesystem>

namespace {

using namespace brim;
using namespace brim::ui;

// The figures sit mid-range: the carrot was planted at 1700000000000 and ends at 1700007200000, so
// maintenant, 1700003600000, falls exactly halfway, and xp 35 is halfway between the level's 20
// and the next one's 50.
constexpr const char* kEtat = R"({"stats": {"ventre": 19, "calins": 40, "toilette": 15, "energie": 80}, "humeur": "heureux",
  "xp": 35, "niveau": {"nom": "Pousse", "xp": 20, "suivant": {"nom": "Bourgeon", "xp": 50}}, "etoiles": 7,
  "accessoire": "couronne", "accessoires": ["couronne"], "frigo": {"crepe": 2, "soupe": 1},
  "inventaire": {"farine": 2, "oeuf": 1, "carotte": 3}, "recettes": ["crepe"],
  "potager": [{"plante": "carotte", "plantee": 1700000000000, "fin": 1700007200000}, null, null, null, null, null],
  "mots": [{"id": "m1", "quand": 1699999000000, "texte": "Coucou, pense à lui donner à manger !", "lu": true}],
  "journal": [{"quand": 1699990000000, "emoji": "🍳", "texte": "Une crêpe"}, {"quand": 1699980000000, "emoji": "🛁", "texte": "Un bain"}],
  "maintenant": 1700003600000})";
constexpr const char* kJeu = R"({"ingredients": {"farine": {"nom": "Farine", "emoji": "🌾"}, "carotte": {"nom": "Carotte", "emoji": "🥕"}},
  "recettes": [{"id": "crepe", "nom": "Crêpe", "emoji": "🥞"}, {"id": "soupe", "nom": "Soupe", "emoji": "🍲"}],
  "cru": {"carotte": {}}, "accessoires": {"couronne": {"nom": "Couronne", "emoji": "👑", "niveau": 1}, "noeud": {"emoji": "🎀", "niveau": 3}}})";

// Member order matters here. The manual queue becomes the main queue before the model is built,
// and link, defaults and http exist before foyer takes them. Destruction runs in reverse, so the
// host, whose builder holds a panel made over *foyer, goes first.
struct Panneau {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  std::string dossier = std::filesystem::temp_directory_path() / "brimlet-bench-panneau";
  UserDefaults defaults{dossier};
  HttpClient http;  // asked nothing: the model is only drawn
  // A token store that has not answered: the model keeps the pet it was
  // given instead of dropping it for want of a linked home.
  std::shared_ptr<FakeFriendsLink> link = [] {
    auto l = std::make_shared<FakeFriendsLink>();
    l->connu = false;
    return l;
  }();
  std::shared_ptr<NuveloFoyer> foyer = NuveloFoyer::create(link, defaults, http);
  std::unique_ptr<OffscreenHost> host;

  explicit Panneau(NuveloPanneau::Options o) {
    // The preview is loaded before the panel is made, and dated by the manual queue's clock, the
    // same one that frame() advances.
    foyer->loadPreview(kEtat, kJeu, queue.wallNow());
    o.apercu = true;
    NuveloPanneau p(*foyer, std::move(o));
    // The builder keeps its own copy of p, since the local one ends with the constructor while the
    // host goes on calling body().
    host = std::make_unique<OffscreenHost>([p](BuildContext&) { return p.body(); }, Size{480, 312}, 2);
    // Thirty steps of 1/60 s let half a second of queue time pass before a caller starts timing.
    for (int i = 0; i < 30; ++i) frame();
  }
  std::uint8_t frame() {
    queue.advance(Seconds(1.0 / 60));
    // Nothing in the model changes between frames, so the rebuild and the full redraw are both
    // asked for explicitly; otherwise a frame could cost less than the one to be measured.
    host->host().invalidate();
    host->host().damageAll();
    // At scale 2 the picture is 960 × 624 pixels, so this reads one near the middle. Returning it
    // gives DoNotOptimize a value that depends on the drawing.
    return host->render().pixel(480, 300).a;
  }
};

void PanneauFrame(benchmark::State& state, NuveloPanneau::Options o) {
  // Building the panel and its warm-up frames stay outside the timed loop.
  Panneau panneau(std::move(o));
  for (auto _ : state) benchmark::DoNotOptimize(panneau.frame());
}

NuveloPanneau::Options options(NuveloPanneau::Rubrique r, std::optional<NuveloPanneau::Choix> c = std::nullopt) {
  NuveloPanneau::Options o;
  o.rubrique = r;
  o.choix = c;
  // Both ingredients are in stock in kEtat: farine 2, oeuf 1.
  if (r == NuveloPanneau::Rubrique::cuisine) o.marmite = {"farine", "oeuf"};
  return o;
}

using R = NuveloPanneau::Rubrique;
using C = NuveloPanneau::Choix;
// The macro puts the options(...) call inside the function it registers, so each run builds its
// own Options, which PanneauFrame may then move from.
BENCHMARK_CAPTURE(PanneauFrame, soins, options(R::soins))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PanneauFrame, nourrir, options(R::soins, C::nourrir))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PanneauFrame, habiller, options(R::soins, C::habiller))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PanneauFrame, cuisine, options(R::cuisine))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PanneauFrame, potager, options(R::potager))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PanneauFrame, journal, options(R::journal))->Unit(benchmark::kMicrosecond);

void PanneauSceneFrame(benchmark::State& state) {
  NuveloPanneau::Options o;
  // Only the scene is set; the section stays the default one of Options.
  o.sceneApercu = NuveloScene{"bain", kReferenceDate, {}, std::nullopt};
  Panneau panneau(std::move(o));
  for (auto _ : state) benchmark::DoNotOptimize(panneau.frame());
}
BENCHMARK(PanneauSceneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

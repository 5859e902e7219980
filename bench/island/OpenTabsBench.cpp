// What an open tab costs at rest, tick by tick of a 60 Hz display clock at
// scale 2: the home with its mascot and the dashboard on the whole island's
// surface, and the pet panel (480 × 312 points) asleep, awake, on the garden
// (at rest and with a ripe box), in the kitchen and on the journal. The host
// draws only when it has something new to show, and only the damage is
// drawn again.
//
// Counters: px/tick, the device pixels drawn again per tick; built, the
// share of ticks that drew a frame; builds/tick, the builds of the whole
// view per tick (what moves at rest moves without one).
#include <benchmark/benchmark.h>

#include "BenchIsland.h"
#include "base/Http.h"
#include "friends/FriendBridge.h"
#include "pet/model/FakeFriendsLink.h"
#include "pet/panel/NuveloPanneau.h"
#include "support/BuildPaths.h"

#include <filesystem>

namespace {

using namespace brim;
using namespace brim::ui;
using brim::bench::BenchIsland;

constexpr const char* kJeu = R"({"ingredients": {"farine": {"nom": "Farine", "emoji": "🌾"}, "carotte": {"nom": "Carotte", "emoji": "🥕"}},
  "recettes": [{"id": "crepe", "nom": "Crêpe", "emoji": "🥞"}, {"id": "soupe", "nom": "Soupe", "emoji": "🍲"}],
  "cru": {"carotte": {}}, "accessoires": {"couronne": {"nom": "Couronne", "emoji": "👑", "niveau": 1}}})";

// The pet's state: asleep or not, its first garden box ripe or growing.
std::string etat(bool dort, bool mure) {
  return std::string(R"({"stats": {"ventre": 60, "calins": 60, "toilette": 60, "energie": 80}, "humeur": "bien", "dort": )") +
         (dort ? "true" : "false") +
         R"(, "xp": 35, "niveau": {"nom": "Pousse", "xp": 20, "suivant": {"nom": "Bourgeon", "xp": 50}}, "etoiles": 7,
  "accessoires": [], "frigo": {"crepe": 2}, "inventaire": {"farine": 2, "carotte": 3}, "recettes": ["crepe"],
  "potager": [{"plante": "carotte", "plantee": 1700000000000, "fin": )" +
         (mure ? "1700001000000" : "1700900000000") +
         R"(}, null, null, null, null, null], "mots": [], "journal": [], "maintenant": 1700003600000})";
}

template <class Ticker>
void run(benchmark::State& state, Ticker& t) {
  for (int i = 0; i < 240; ++i) t.tick();
  if (!t.shows()) state.SkipWithError("the tab does not show what it measures");
  double area = 0;
  long built = 0, ticks = 0, rects = 0;
  const int buildsBefore = t.host->host().builds();
  for (auto _ : state) {
    if (t.tick()) {
      ++built;
      area += t.host->lastRepaintedArea();
      rects += long(t.host->lastDamageRects());
    }
    ++ticks;
  }
  const double n = double(std::max(1L, ticks));
  state.counters["px/tick"] = area / n;
  state.counters["built"] = double(built) / n;
  state.counters["rects"] = double(rects) / double(std::max(1L, built));
  state.counters["builds/tick"] = double(t.host->host().builds() - buildsBefore) / n;
}

struct Panneau {
  const bool fonts = pinProjectFonts(std::string(brim::paths::kSourceDir) + "/resources/fonts/fonts.conf");
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  std::string dossier = std::filesystem::temp_directory_path() / "brimlet-bench-onglets";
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

  Panneau(NuveloPanneau::Rubrique r, bool dort, bool mure = false) {
    foyer->loadPreview(etat(dort, mure), kJeu, queue.wallNow());
    NuveloPanneau::Options o;
    o.rubrique = r;
    NuveloPanneau p(*foyer, std::move(o));
    host = std::make_unique<OffscreenHost>([p](BuildContext&) { return p.body(); }, Size{480, 312}, 2);
    host->render();
  }
  bool tick() {
    queue.advance(Seconds(1.0 / 60));
    if (!host->host().needsFrame()) return false;
    host->render();
    return true;
  }
  // The pet's panel, not the figure that waits for one.
  bool shows() const { return !host->host().findByTag("nuvelo.entete").empty(); }
};

using R = NuveloPanneau::Rubrique;

void PetAsleepTick(benchmark::State& state) {
  Panneau p(R::soins, true);
  run(state, p);
  if (!*p.foyer->etat || !(*p.foyer->etat)->dort.value_or(false) || p.host->host().findByTag("lit").empty())
    state.SkipWithError("the pet is not asleep");
}
BENCHMARK(PetAsleepTick)->Unit(benchmark::kMicrosecond);

void PetAwakeTick(benchmark::State& state) {
  Panneau p(R::soins, false);
  run(state, p);
}
BENCHMARK(PetAwakeTick)->Unit(benchmark::kMicrosecond);

void GardenAtRestTick(benchmark::State& state) {
  Panneau p(R::potager, false);
  run(state, p);
}
BENCHMARK(GardenAtRestTick)->Unit(benchmark::kMicrosecond);

void GardenRipeBoxTick(benchmark::State& state) {
  Panneau p(R::potager, false, true);
  run(state, p);
}
BENCHMARK(GardenRipeBoxTick)->Unit(benchmark::kMicrosecond);

void KitchenAtRestTick(benchmark::State& state) {
  Panneau p(R::cuisine, false);
  run(state, p);
}
BENCHMARK(KitchenAtRestTick)->Unit(benchmark::kMicrosecond);

void JournalAtRestTick(benchmark::State& state) {
  Panneau p(R::journal, false);
  run(state, p);
}
BENCHMARK(JournalAtRestTick)->Unit(benchmark::kMicrosecond);

struct OpenIsland : BenchIsland {
  explicit OpenIsland(AppView tab, const Inputs& inputs = {}) : BenchIsland({1320, 869}, inputs) {
    screens.pointer = {864, 1000};
    model->island.view = tab;
    model->island.expanded = true;
  }
  bool shows() const { return true; }
};

void HomeWithMascotTick(benchmark::State& state) {
  OpenIsland island(AppView::home);
  run(state, island);
}
BENCHMARK(HomeWithMascotTick)->Unit(benchmark::kMicrosecond);

void DashboardAtRestTick(benchmark::State& state) {
  OpenIsland island(AppView::dashboard);
  run(state, island);
}
BENCHMARK(DashboardAtRestTick)->Unit(benchmark::kMicrosecond);

// The pet tab asleep in the whole open island, its tab bar above the bed:
// what the letters rising from the bed damage around them.
void IslandPetAsleepTick(benchmark::State& state) {
  OpenIsland island(AppView::nuvelo, [](BenchIsland& b, IslandInputs& in) {
    in.pet = &b.model->pet();
  });
  FriendBridge& friends = island.model->friendBridge;
  friends.tavoli = FriendBridge::Friend{"Zoé", "123456"};
  friends.tavoliFoyer = std::string("mesure-foyer-0123456789abcdef");
  island.model->pet().loadPreview(etat(true, false), kJeu, island.queue.wallNow());
  island.warmTicks(60);
  if (island.host->host().findByTag("lit").empty()) state.SkipWithError("the pet is not asleep in the island");
  run(state, island);
}
BENCHMARK(IslandPetAsleepTick)->Unit(benchmark::kMicrosecond);

}  // namespace

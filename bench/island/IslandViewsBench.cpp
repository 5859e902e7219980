// One frame of the expanded island, warm, at scale 2: the idle home (tab
// bar, mascot, two notices, update banner) and the music player (artwork,
// synced lyrics, progress bar). The mascot and the timelines keep both
// animating, so every frame rebuilds, lays out and draws.
#include <benchmark/benchmark.h>

#include "BenchIsland.h"

namespace {

using namespace brim;
using brim::bench::BenchIsland;

struct ExpandedIsland : BenchIsland {
  ExpandedIsland()
      : BenchIsland({600, 200}, [](BenchIsland& b, IslandInputs& in) {
          in.clipboard = &b.model->clipboard;
          in.pet = &b.model->pet();
        }) {
    screens.pointer = {300, 700};
    model->data.battery = BatteryInfo{64, false};
    model->island.expanded = true;
  }
};

void ExpandedHomeFrame(benchmark::State& state) {
  ExpandedIsland island;
  island.model->notices.push(VeyNotif(VeyNotif::Source::messages, "Léa Martin", "On se voit ce soir ? J'apporte le dessert"));
  island.model->notices.push(VeyNotif(VeyNotif::Source::ai, "Claude a terminé ✅", "Claude a terminé ✅"));
  island.model->updater.updateAvailable = "2.4.1";
  island.warm();
  for (auto _ : state) benchmark::DoNotOptimize(island.frame());
  island.model->updater.updateAvailable = std::nullopt;
}
BENCHMARK(ExpandedHomeFrame)->Unit(benchmark::kMicrosecond);

// The same home with the friends panel filled: a name, three friends and a
// status line.
void ExpandedHomeWithFriendsFrame(benchmark::State& state) {
  ExpandedIsland island;
  island.model->notices.push(VeyNotif(VeyNotif::Source::messages, "Léa Martin", "On se voit ce soir ? J'apporte le dessert"));
  FriendBridge& friends = island.model->friendBridge;
  friends.saveName("Noé");
  for (const auto& [name, code] : {std::pair{"Ana", "222222"}, {"Bob", "333333"}, {"Bartholomé-Maximilien", "444444"}})
    friends.addFriend({name, code});
  friends.status = std::string("Demande envoyée");
  island.warm();
  for (auto _ : state) benchmark::DoNotOptimize(island.frame());
}
BENCHMARK(ExpandedHomeWithFriendsFrame)->Unit(benchmark::kMicrosecond);

void PlayerFrame(benchmark::State& state) {
  ExpandedIsland island;
  island.setArtwork(300, 0xd04030ff);
  island.setLyrics();
  island.play(MusicInfo{true, "Nuit étoilée", "Les Rêveurs", "Spotify", std::nullopt, 61, 240});
  island.warm();
  for (auto _ : state) benchmark::DoNotOptimize(island.frame());
}
BENCHMARK(PlayerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

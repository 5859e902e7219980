// What one display frame of the party and cast tabs costs at scale 2 on the
// panel's surface: the lobby (still: nothing to draw), the host's room with
// artwork while the track plays (the bar's half-second timeline), and the
// cast tab. Each iteration is one tick of a 60 Hz clock; the host draws only
// when something new shows. FullRedraw* draws the whole tab again each time,
// the cost of a tab switch.
#include <benchmark/benchmark.h>

#include "BenchIsland.h"

#include <algorithm>

namespace {

using namespace brim;
using brim::bench::BenchIsland;

struct TabPanel : BenchIsland {
  explicit TabPanel(AppView tab, bool room)
      : BenchIsland({1320, 869}, [](BenchIsland& b, IslandInputs&) {
          b.model->island.notchW = 180;
          b.model->island.notchH = 32;
        }) {
    AppRoot& r = *model;
    setArtwork(400, 0x3060d0ff);
    play(MusicInfo{true, "Titre de test", "Artiste", "Music", std::nullopt, 62, 214});
    r.island.expanded = true;
    r.island.view = tab;
    if (room) r.partyBridge().host();
    warmTicks(180);
  }
};

void ticks(benchmark::State& state, TabPanel& panel) {
  long built = 0, n = 0;
  for (auto _ : state) {
    built += panel.tick();
    ++n;
  }
  state.counters["built"] = double(built) / double(std::max(1L, n));
}

void redraws(benchmark::State& state, TabPanel& panel) {
  for (auto _ : state) {
    panel.host->host().invalidate();
    panel.host->render();
  }
}

void PartyLobbyFrame(benchmark::State& s) { TabPanel p(AppView::party, false); ticks(s, p); }
void PartyRoomFrame(benchmark::State& s) { TabPanel p(AppView::party, true); ticks(s, p); }
void CastTabFrame(benchmark::State& s) { TabPanel p(AppView::cast, false); ticks(s, p); }
void FullRedrawPartyLobby(benchmark::State& s) { TabPanel p(AppView::party, false); redraws(s, p); }
void FullRedrawPartyRoom(benchmark::State& s) { TabPanel p(AppView::party, true); redraws(s, p); }
void FullRedrawCastTab(benchmark::State& s) { TabPanel p(AppView::cast, false); redraws(s, p); }
BENCHMARK(PartyLobbyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(PartyRoomFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(CastTabFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRedrawPartyLobby)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRedrawPartyRoom)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRedrawCastTab)->Unit(benchmark::kMicrosecond);

}  // namespace

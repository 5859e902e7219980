// What one display frame of the island costs while music plays, on the
// panel's own surface (1320 × 869 points, the theater size plus its margin
// on a 1728-point screen), at scale 2: the collapsed island with the
// equalizer moving beside the notch, and the expanded home tab on the
// player. Each iteration is one tick of a 60 Hz display clock: the host
// builds and draws only when it has something new to show, and only the
// damage is drawn again into the kept frame.
//
// Counters: px/frame, the device pixels drawn again per tick; built, the
// share of ticks that drew a frame; trees/frame, the share of ticks that
// built the view tree (the others only moved its animations on);
// allocs/frame, C++ allocations per tick (not counted under the address
// sanitizer, which owns operator new).
//
// The *Rebuilt variants build the whole tree at every tick that draws, as
// the host did before frames that only move animations kept the tree: the
// price of a build, for comparison.
#include <benchmark/benchmark.h>

#include "BenchIsland.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)
namespace {
std::atomic<long> allocations{0};
}
// Not inlined: inlined, a delete becomes free() beside the caller's
// operator new, and the optimiser calls the pair mismatched.
[[gnu::noinline]] void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#define BRIM_COUNTS_ALLOCATIONS 1
#endif

namespace {

using namespace brim;
using brim::bench::BenchIsland;

long allocationsSoFar() {
#ifdef BRIM_COUNTS_ALLOCATIONS
  return allocations.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

struct Panel : BenchIsland {
  explicit Panel(bool withLyrics)
      : BenchIsland({1320, 869}, [](BenchIsland& b, IslandInputs& in) {
          b.model->island.notchW = 180;
          b.model->island.notchH = 32;
          in.clipboard = &b.model->clipboard;
          in.pet = &b.model->pet();
        }) {
    screens.pointer = {300, 700};
    model->data.battery = BatteryInfo{64, false};
    setArtwork(300, 0xd04030ff);
    if (withLyrics) setLyrics();
    play(MusicInfo{true, "Nuit étoilée", "Les Rêveurs", "Spotify", std::nullopt, 61, 240});
  }
  void warm() { warmTicks(180); }
};

void run(benchmark::State& state, Panel& panel) {
  panel.warm();
  double area = 0;
  long built = 0, ticks = 0;
  const int treesBefore = panel.host->host().builds();
  const long allocsBefore = allocationsSoFar();
  for (auto _ : state) {
    if (panel.tick()) {
      ++built;
      area += panel.host->lastRepaintedArea();
    }
    ++ticks;
  }
  const double n = double(std::max(1L, ticks));
  state.counters["px/frame"] = area / n;
  state.counters["built"] = double(built) / n;
  state.counters["trees/frame"] = double(panel.host->host().builds() - treesBefore) / n;
  state.counters["allocs/frame"] = double(allocationsSoFar() - allocsBefore) / n;
}

void CollapsedWithMusicFrame(benchmark::State& state) {
  Panel panel(false);
  run(state, panel);
}
BENCHMARK(CollapsedWithMusicFrame)->Unit(benchmark::kMicrosecond);

void CollapsedWithMusicFrameRebuilt(benchmark::State& state) {
  Panel panel(false);
  panel.rebuildEachFrame = true;
  run(state, panel);
}
BENCHMARK(CollapsedWithMusicFrameRebuilt)->Unit(benchmark::kMicrosecond);

// The player with synced lyrics: the lyrics and the progress bar follow
// their timelines.
void ExpandedPlayerFrame(benchmark::State& state) {
  Panel panel(true);
  panel.model->island.expanded = true;
  run(state, panel);
}
BENCHMARK(ExpandedPlayerFrame)->Unit(benchmark::kMicrosecond);

// A track without synced lyrics: the equalizer moves in the lyrics' place.
void ExpandedPlayerEqualizerFrame(benchmark::State& state) {
  Panel panel(false);
  panel.model->island.expanded = true;
  run(state, panel);
}
BENCHMARK(ExpandedPlayerEqualizerFrame)->Unit(benchmark::kMicrosecond);

void ExpandedPlayerEqualizerFrameRebuilt(benchmark::State& state) {
  Panel panel(false);
  panel.model->island.expanded = true;
  panel.rebuildEachFrame = true;
  run(state, panel);
}
BENCHMARK(ExpandedPlayerEqualizerFrameRebuilt)->Unit(benchmark::kMicrosecond);

}  // namespace

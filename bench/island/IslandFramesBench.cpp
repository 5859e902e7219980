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

#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "island/views/IslandView.h"
#include "support/FakeAppPlatform.h"
#include "ui/OffscreenHost.h"
#include "ui/RenderCache.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)
namespace {
std::atomic<long> allocations{0};
}
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#define BRIM_COUNTS_ALLOCATIONS 1
#endif

namespace {

using namespace brim;
using namespace brim::ui;

const bool kFonts = pinProjectFonts(BRIMLET_SOURCE_DIR "/resources/fonts/fonts.conf");

long allocationsSoFar() {
#ifdef BRIM_COUNTS_ALLOCATIONS
  return allocations.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

struct Panel : brim::test::FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  FakeScreens screens;
  std::vector<Subscription> sinks;
  std::shared_ptr<AppRoot> model;
  std::unique_ptr<IslandView> view;
  std::unique_ptr<OffscreenHost> host;

  explicit Panel(bool withLyrics) {
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in"});
    screens.pointer = {300, 700};
    model = AppRoot::create(platform());
    AppRoot& r = *model;
    r.island.notchW = 180;
    r.island.notchH = 32;
    view = std::make_unique<IslandView>(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater,
                                                     r.friendBridge, r.icons, screens,
                                                     [&r]() -> PartyBridge& { return r.partyBridge(); },
                                                     [&r] { return r.partyBridgeIfCreated(); }, &r.clipboard, nullptr, &r.pet()});
    host = std::make_unique<OffscreenHost>([this](BuildContext& c) { return view->body(c); }, Size{1320, 869}, 2);
    sinks = view->observe(host->host());
    model->data.battery = BatteryInfo{64, false};
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 300);
    gdk_pixbuf_fill(pb, 0xd04030ff);
    model->data.artwork = ArtworkImage::adopt(pb);
    if (withLyrics) {
      std::vector<LyricLine> lines;
      for (int i = 0; i < 80; ++i) lines.push_back({3.0 * i, "Une ligne de paroles numéro " + std::to_string(i)});
      model->data.lyrics = lines;
    }
    model->data.music = MusicInfo{true, "Nuit étoilée", "Les Rêveurs", "Spotify", std::nullopt, 61, 240};
    model->data.positionSampledAt = queue.wallNow();
  }
  bool rebuildEachFrame = false;
  // One tick of the display's clock.
  bool tick() {
    queue.advance(Seconds(1.0 / 60));
    if (!host->host().needsFrame()) return false;
    if (rebuildEachFrame) host->host().invalidate();
    host->render();
    return true;
  }
  void warm() {
    for (int i = 0; i < 180; ++i) tick();
  }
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

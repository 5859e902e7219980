// One frame of each mini-game at scale 2, warm, as the pet panel shows them:
// the garden with the can pouring and a harvest flying, the kitchen stirring
// with an ingredient falling.
#include <benchmark/benchmark.h>

#include "base/ManualQueue.h"
#include "pet/games/InteractifApercu.h"
#include "pet/games/JardinInteractif.h"
#include "ui/OffscreenHost.h"
#include "BenchFonts.h"

namespace {

using namespace brim;
using namespace brim::ui;

void tap(ViewHost& h, Point p) {
  h.update();
  h.pointerMoved(p);
  h.pointerPressed(p);
  h.update();
  h.pointerReleased(p);
}

void JardinFrame(benchmark::State& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // The still watering picture pours over box 1 at every frame.
  OffscreenHost host([](BuildContext&) { return InteractifApercu::jardin(444, 182, 1).body(); }, {444, 182}, 2);
  const Point mure = {157.92, 34.6};  // box 0 of the sample is ripe
  host.render();
  int frame = 0;
  for (auto _ : state) {
    if (frame++ % 30 == 0) tap(host.host(), mure);  // a harvest flight under way
    queue.advance(Seconds(1.0 / 30));
    benchmark::DoNotOptimize(host.render().pixel(0, 0));
  }
}
BENCHMARK(JardinFrame)->Unit(benchmark::kMicrosecond);

void CuisineFrame(benchmark::State& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // The sample pot holds two ingredients and ignores writes: it stays ready
  // to stir, and every jar click starts a fall.
  auto cuisine = InteractifApercu::cuisine(444, 168);
  OffscreenHost host([&](BuildContext&) { return cuisine.body(); }, {444, 168}, 2);
  const Rect jarre = cuisine.etagereVue().cellule(0);
  host.render();
  int frame = 0;
  for (auto _ : state) {
    if (frame % 34 == 0) tap(host.host(), {48, 154});  // stir again once the last stir ended
    if (frame % 12 == 0) tap(host.host(), {jarre.midX(), jarre.midY()});
    ++frame;
    queue.advance(Seconds(1.0 / 30));
    benchmark::DoNotOptimize(host.render().pixel(0, 0));
  }
}
BENCHMARK(CuisineFrame)->Unit(benchmark::kMicrosecond);

// Both games shown and idle: the cost of the 30 fps timelines alone.
void JeuxAuRepos(benchmark::State& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  OffscreenHost host([](BuildContext&) { return InteractifApercu::jardin(444, 182).body(); }, {444, 182}, 2);
  host.render();
  for (auto _ : state) {
    queue.advance(Seconds(1.0 / 30));
    benchmark::DoNotOptimize(host.render().pixel(0, 0));
  }
}
BENCHMARK(JeuxAuRepos)->Unit(benchmark::kMicrosecond);

// Each game at rest, tick by tick of a 60 Hz display clock: the host draws
// only when the game has something new to show, and only its damage.
// Counters: px/tick, the device pixels drawn again per tick; built, the
// share of ticks that drew a frame.
void auRepos(benchmark::State& state, OffscreenHost& host, ManualQueue& queue) {
  host.render();
  for (int i = 0; i < 240; ++i) {
    queue.advance(Seconds(1.0 / 60));
    if (host.host().needsFrame()) host.render();
  }
  double area = 0;
  long built = 0, ticks = 0;
  for (auto _ : state) {
    queue.advance(Seconds(1.0 / 60));
    if (host.host().needsFrame()) {
      host.render();
      area += host.lastRepaintedArea();
      ++built;
    }
    ++ticks;
  }
  const double n = double(std::max(1L, ticks));
  state.counters["px/tick"] = area / n;
  state.counters["built"] = double(built) / n;
}

void JardinAuReposTick(benchmark::State& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // The sample's boxes with nothing ripe: three plants sway.
  auto cases = InteractifApercu::cases();
  for (auto& c : cases)
    if (c && c->prete) c.reset();
  JardinInteractif jardin(cases, InteractifApercu::graines(), 444, 182, [](int, const std::string&) {}, [](int) {}, [](int) {});
  OffscreenHost host([&](BuildContext&) { return jardin.body(); }, {444, 182}, 2);
  auRepos(state, host, queue);
}
BENCHMARK(JardinAuReposTick)->Unit(benchmark::kMicrosecond);

void JardinMurTick(benchmark::State& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // The sample: box 0 ripe, three plants growing.
  OffscreenHost host([](BuildContext&) { return InteractifApercu::jardin(444, 182).body(); }, {444, 182}, 2);
  auRepos(state, host, queue);
}
BENCHMARK(JardinMurTick)->Unit(benchmark::kMicrosecond);

void CuisineAuReposTick(benchmark::State& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  auto cuisine = InteractifApercu::cuisine(444, 168, {});
  OffscreenHost host([&](BuildContext&) { return cuisine.body(); }, {444, 168}, 2);
  auRepos(state, host, queue);
}
BENCHMARK(CuisineAuReposTick)->Unit(benchmark::kMicrosecond);

}  // namespace

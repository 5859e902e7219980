// One frame of the expanded island at scale 2 on the dashboard (five days
// with events, artwork, twenty clipboard entries) and on the permission page.
// Time moves 1/60 s per frame, so the music bar's timeline redraws every
// half second and the rest only when it changes.
#include <benchmark/benchmark.h>

#include "BenchIsland.h"
#include "base/WorkQueue.h"
#include "dashboard/view/OnboardingView.h"

#include <future>

namespace {

using namespace brim;
using brim::bench::BenchIsland;

struct DashboardIsland : BenchIsland {
  explicit DashboardIsland(AppView tab)
      : BenchIsland({600, 520}, [](BenchIsland& b, IslandInputs& in) {
          in.clipboard = &b.model->clipboard;
          in.permissions = &b.permissions;
        }) {
    screens.pointer = {300, 700};
    model->data.battery = BatteryInfo{64, false};
    model->island.view = tab;
    model->island.expanded = true;
  }
  // The permission page reads the fakes on its own queue: none of its reads may outlive them.
  ~DashboardIsland() {
    host.reset();
    std::promise<void> drained;
    WorkQueue::named(OnboardingView::kQueue).async([&] { drained.set_value(); });
    drained.get_future().wait();
  }
};

void DashboardFrame(benchmark::State& state) {
  DashboardIsland island(AppView::dashboard);
  island.setArtwork(300, 0xd04030ff);
  island.play(MusicInfo{true, "Nuit étoilée", "Les Rêveurs", "Spotify", std::nullopt, 61, 240});
  std::vector<EventInfo> events;
  const WallTime now = island.queue.wallNow();
  for (int d = -2; d <= 2; ++d)
    events.push_back(EventInfo{"Réunion " + std::to_string(d), now + std::chrono::hours(24 * d + 1), now + std::chrono::hours(24 * d + 2)});
  island.model->data.events = events;
  for (int i = 0; i < 20; ++i) {
    island.pasteboard->copyText("Texte copié numéro " + std::to_string(i));
    island.queue.advance(Seconds(0.6));
  }
  island.warm();
  for (auto _ : state) benchmark::DoNotOptimize(island.frame());
}
BENCHMARK(DashboardFrame)->Unit(benchmark::kMicrosecond);

void PermissionPageFrame(benchmark::State& state) {
  DashboardIsland island(AppView::onboarding);
  island.permissions.cam = false;
  island.warm();
  for (auto _ : state) benchmark::DoNotOptimize(island.frame());
}
BENCHMARK(PermissionPageFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

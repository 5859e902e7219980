// One frame of the expanded island at scale 2 on the dashboard (five days
// with events, artwork, twenty clipboard entries) and on the permission page.
// Time moves 1/60 s per frame, so the music bar's timeline redraws every
// half second and the rest only when it changes.
#include <benchmark/benchmark.h>

#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "base/WorkQueue.h"
#include "dashboard/view/OnboardingView.h"
#include "island/views/IslandView.h"
#include "support/FakeAppPlatform.h"
#include "ui/OffscreenHost.h"
#include "ui/RenderCache.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <future>

namespace {

using namespace brim;
using namespace brim::ui;

const bool kFonts = pinProjectFonts(BRIMLET_SOURCE_DIR "/resources/fonts/fonts.conf");

struct Island : brim::test::FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  FakeScreens screens;
  std::vector<Subscription> sinks;
  std::shared_ptr<AppRoot> model;
  std::unique_ptr<IslandView> view;
  std::unique_ptr<OffscreenHost> host;

  explicit Island(AppView tab) {
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in"});
    screens.pointer = {300, 700};
    model = AppRoot::create(platform());
    AppRoot& r = *model;
    view = std::make_unique<IslandView>(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater,
                                                     r.friendBridge, r.icons, screens,
                                                     [&r]() -> PartyBridge& { return r.partyBridge(); },
                                                     [&r] { return r.partyBridgeIfCreated(); }, &r.clipboard, &permissions});
    host = std::make_unique<OffscreenHost>([this](BuildContext& c) { return view->body(c); }, Size{600, 520}, 2);
    sinks = view->observe(host->host());
    model->data.battery = BatteryInfo{64, false};
    model->island.view = tab;
    model->island.expanded = true;
  }
  // The permission page reads the fakes on its own queue: none of its reads may outlive them.
  ~Island() {
    host.reset();
    std::promise<void> drained;
    WorkQueue::named(OnboardingView::kQueue).async([&] { drained.set_value(); });
    drained.get_future().wait();
  }
  void warm() {
    for (int i = 0; i < 120; ++i) frame();
  }
  std::uint8_t frame() {
    queue.advance(Seconds(1.0 / 60));
    return host->render().pixel(600, 100).a;
  }
};

void DashboardFrame(benchmark::State& state) {
  Island island(AppView::dashboard);
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 300);
  gdk_pixbuf_fill(pb, 0xd04030ff);
  island.model->data.artwork = ArtworkImage::adopt(pb);
  island.model->data.music = MusicInfo{true, "Nuit étoilée", "Les Rêveurs", "Spotify", std::nullopt, 61, 240};
  island.model->data.positionSampledAt = island.queue.wallNow();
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
  Island island(AppView::onboarding);
  island.permissions.cam = false;
  island.warm();
  for (auto _ : state) benchmark::DoNotOptimize(island.frame());
}
BENCHMARK(PermissionPageFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

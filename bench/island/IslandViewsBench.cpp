// One frame of the expanded island, warm, at scale 2: the idle home (tab
// bar, mascot, two notices, update banner) and the music player (artwork,
// synced lyrics, progress bar). The mascot and the timelines keep both
// animating, so every frame rebuilds, lays out and draws.
#include <benchmark/benchmark.h>

#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "island/views/IslandView.h"
#include "support/FakeAppPlatform.h"
#include "ui/OffscreenHost.h"
#include "ui/RenderCache.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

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

  Island() {
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in"});
    screens.pointer = {300, 700};
    model = AppRoot::create(platform());
    AppRoot& r = *model;
    view = std::make_unique<IslandView>(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater,
                                                     r.friendBridge, r.icons, screens,
                                                     [&r]() -> PartyBridge& { return r.partyBridge(); },
                                                     [&r] { return r.partyBridgeIfCreated(); }, &r.clipboard, nullptr, &r.pet()});
    host = std::make_unique<OffscreenHost>([this](BuildContext& c) { return view->body(c); }, Size{600, 200}, 2);
    sinks = view->observe(host->host());
    model->data.battery = BatteryInfo{64, false};
    model->island.expanded = true;
  }
  void warm() {
    for (int i = 0; i < 120; ++i) frame();
  }
  std::uint8_t frame() {
    queue.advance(Seconds(1.0 / 60));
    return host->render().pixel(600, 100).a;
  }
};

void ExpandedHomeFrame(benchmark::State& state) {
  Island island;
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
  Island island;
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
  Island island;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 300);
  gdk_pixbuf_fill(pb, 0xd04030ff);
  island.model->data.artwork = ArtworkImage::adopt(pb);
  std::vector<LyricLine> lines;
  for (int i = 0; i < 80; ++i) lines.push_back({3.0 * i, "Une ligne de paroles numéro " + std::to_string(i)});
  island.model->data.lyrics = lines;
  island.model->data.music = MusicInfo{true, "Nuit étoilée", "Les Rêveurs", "Spotify", std::nullopt, 61, 240};
  island.model->data.positionSampledAt = island.queue.wallNow();
  island.warm();
  for (auto _ : state) benchmark::DoNotOptimize(island.frame());
}
BENCHMARK(PlayerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

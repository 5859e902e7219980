// What one display frame of the party and cast tabs costs at scale 2 on the
// panel's surface: the lobby (still: nothing to draw), the host's room with
// artwork while the track plays (the bar's half-second timeline), and the
// cast tab. Each iteration is one tick of a 60 Hz clock; the host draws only
// when something new shows. FullRedraw* draws the whole tab again each time,
// the cost of a tab switch.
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

const bool kPartyFonts = pinProjectFonts(BRIMLET_SOURCE_DIR "/resources/fonts/fonts.conf");

struct TabPanel : brim::test::FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  FakeScreens screens;
  std::vector<Subscription> sinks;
  std::shared_ptr<AppRoot> model;
  std::unique_ptr<IslandView> view;
  std::unique_ptr<OffscreenHost> host;

  explicit TabPanel(AppView tab, bool room) {
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in"});
    model = AppRoot::create(platform());
    AppRoot& r = *model;
    r.island.notchW = 180;
    r.island.notchH = 32;
    view = std::make_unique<IslandView>(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater,
                                                     r.friendBridge, r.icons, screens,
                                                     [&r]() -> PartyBridge& { return r.partyBridge(); },
                                                     [&r] { return r.partyBridgeIfCreated(); }});
    host = std::make_unique<OffscreenHost>([this](BuildContext& c) { return view->body(c); }, Size{1320, 869}, 2);
    sinks = view->observe(host->host());
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 400);
    gdk_pixbuf_fill(pb, 0x3060d0ff);
    r.data.artwork = ArtworkImage::adopt(pb);
    r.data.music = MusicInfo{true, "Titre de test", "Artiste", "Music", std::nullopt, 62, 214};
    r.data.positionSampledAt = queue.wallNow();
    r.island.expanded = true;
    r.island.view = tab;
    if (room) r.partyBridge().host();
    for (int i = 0; i < 180; ++i) tick();
  }
  bool tick() {
    queue.advance(Seconds(1.0 / 60));
    if (!host->host().needsFrame()) return false;
    host->render();
    return true;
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

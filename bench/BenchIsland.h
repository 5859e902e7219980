#pragma once
// The island the frame benchmarks draw: the real root over the platform
// fakes, in virtual time, on a 1728-point screen, its view drawn offscreen at
// scale 2. Each benchmark sets the state it measures.
#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "island/views/IslandView.h"
#include "support/FakeAppPlatform.h"
#include "ui/OffscreenHost.h"
#include "BenchFonts.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brim::bench {

struct BenchIsland : brim::test::FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  FakeScreens screens;
  std::vector<Subscription> sinks;
  std::shared_ptr<AppRoot> model;
  std::unique_ptr<IslandView> view;
  std::unique_ptr<ui::OffscreenHost> host;
  // tick() builds the whole tree again at every tick that draws.
  bool rebuildEachFrame = false;

  // size: the host's surface (points). inputs: the view's optional inputs
  // (and any state it must find when it is built).
  using Inputs = std::function<void(BenchIsland&, IslandInputs&)>;
  explicit BenchIsland(Size size, const Inputs& inputs = {}) {
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
    model = AppRoot::create(platform());
    AppRoot& r = *model;
    IslandInputs in{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater, r.friendBridge,
                    r.icons, screens, [&r]() -> PartyBridge& { return r.partyBridge(); },
                    [&r] { return r.partyBridgeIfCreated(); }};
    if (inputs) inputs(*this, in);
    view = std::make_unique<IslandView>(std::move(in));
    host = std::make_unique<ui::OffscreenHost>([this](ui::BuildContext& c) { return view->body(c); }, size, 2);
    sinks = view->observe(host->host());
  }

  // A cover of one colour (0xRRGGBBAA), side × side pixels.
  void setArtwork(int side, std::uint32_t rgba) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
    gdk_pixbuf_fill(pb, rgba);
    model->data.artwork = ArtworkImage::adopt(pb);
  }
  // A track playing from now.
  void play(MusicInfo music) {
    model->data.music = std::move(music);
    model->data.positionSampledAt = queue.wallNow();
  }
  // Eighty synced lines, three seconds apart.
  void setLyrics() {
    std::vector<LyricLine> lines;
    for (int i = 0; i < 80; ++i) lines.push_back({3.0 * i, "Une ligne de paroles numéro " + std::to_string(i)});
    model->data.lyrics = lines;
  }

  // One frame drawn whatever changed, 1/60 s later; a pixel of it, so that
  // the drawing cannot be optimised away.
  std::uint8_t frame() {
    queue.advance(Seconds(1.0 / 60));
    return host->render().pixel(600, 100).a;
  }
  void warm() {
    for (int i = 0; i < 120; ++i) frame();
  }
  // One tick of a 60 Hz display clock: draws only when there is something
  // new to show; whether it drew.
  bool tick() {
    queue.advance(Seconds(1.0 / 60));
    if (!host->host().needsFrame()) return false;
    if (rebuildEachFrame) host->host().invalidate();
    host->render();
    return true;
  }
  void warmTicks(int ticks) {
    for (int i = 0; i < ticks; ++i) tick();
  }
};

}  // namespace brim::bench

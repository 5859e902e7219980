// What the drop tab costs at scale 2 with a full shelf: 30 files, each with
// a 96 pt picture (192 px square). DropTabFrame is one tick of a 60 Hz clock
// with the tab open and still (the host draws only when something new
// shows); DropTabFullRedraw draws the whole tab again, the cost of opening
// it. The counter shelfHeapKiB is how much the process's proportional set
// grew from an empty shelf to the full one drawn once: the thumbnails, their
// images and the drawn tab.
#include <benchmark/benchmark.h>

#include "app/AppRoot.h"
#include "base/GlibHandles.h"
#include "base/ManualQueue.h"
#include "island/views/IslandView.h"
#include "platform/FileThumbnails.h"
#include "support/FakeAppPlatform.h"
#include "support/Scratch.h"
#include "ui/OffscreenHost.h"
#include "BenchFonts.h"

#include <glib.h>

#include <malloc.h>

namespace {

using namespace brim;
using namespace brim::ui;

// The heap in use, in KiB: pictures, their surfaces and the drawn tab all
// live there (the process's resident size moves with the allocator's
// caching more than with them).
long heapKiB() { return long(mallinfo2().uordblks / 1024); }

struct DropTab : brim::test::FakeAppPlatform {
  static constexpr int kFiles = 30;
  static constexpr int kPixels = 192;
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  FakeScreens screens;
  FakeFileThumbnails thumbnails;
  test::Scratch scratch;
  std::vector<Subscription> sinks;
  std::shared_ptr<AppRoot> model;
  std::unique_ptr<IslandView> view;
  std::unique_ptr<OffscreenHost> host;
  long shelfHeap = 0;

  DropTab() {
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
    std::vector<std::string> urls;
    for (int i = 0; i < kFiles; ++i) {
      auto path = scratch.write("photo-" + std::to_string(i) + ".jpg", "jpeg");
      // A different picture per file, so that nothing is shared between them.
      thumbnails.pictures[path] =
          IconPixels{kPixels, kPixels, std::vector<std::uint32_t>(kPixels * kPixels, 0xff203040u + std::uint32_t(i))};
      GCharPtr url(g_filename_to_uri(path.c_str(), nullptr, nullptr));
      urls.push_back(url.get());
    }
    AppPlatform p = platform();
    p.thumbnails = &thumbnails;
    model = AppRoot::create(p);
    AppRoot& r = *model;
    r.island.notchW = 180;
    r.island.notchH = 32;
    view = std::make_unique<IslandView>(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater,
                                                     r.friendBridge, r.icons, screens,
                                                     [&r]() -> PartyBridge& { return r.partyBridge(); },
                                                     [&r] { return r.partyBridgeIfCreated(); }, nullptr, nullptr,
                                                     nullptr, &r.shelf});
    host = std::make_unique<OffscreenHost>([this](BuildContext& c) { return view->body(c); }, Size{1320, 869}, 2);
    sinks = view->observe(host->host());
    r.island.expanded = true;
    r.island.view = AppView::drop;
    for (int i = 0; i < 120; ++i) tick();
    const long before = heapKiB();
    r.shelf.add(urls);
    // The thumbnails are made on a work queue and posted back (when the tiles ask for them).
    queue.runUntil([&] { return thumbnails.asked().size() >= std::size_t(kFiles); }, Seconds(3));
    for (int i = 0; i < 120; ++i) {
      queue.runUntil([] { return false; }, Seconds(0.005));
      tick();
    }
    shelfHeap = heapKiB() - before;
  }
  bool tick() {
    queue.advance(Seconds(1.0 / 60));
    if (!host->host().needsFrame()) return false;
    host->render();
    return true;
  }
};

DropTab& tab() {
  static DropTab t;
  return t;
}

void DropTabFrame(benchmark::State& state) {
  DropTab& t = tab();
  long built = 0, n = 0;
  for (auto _ : state) {
    built += t.tick();
    ++n;
  }
  state.counters["built"] = double(built) / double(std::max(1L, n));
  state.counters["files"] = double(t.model->shelf.items->size());
  state.counters["shelfHeapKiB"] = double(t.shelfHeap);
  state.counters["thumbnails"] = double(t.thumbnails.asked().size());
}

void DropTabFullRedraw(benchmark::State& state) {
  DropTab& t = tab();
  for (auto _ : state) {
    t.host->host().invalidate();
    t.host->render();
  }
  state.counters["files"] = double(t.model->shelf.items->size());
}

}  // namespace

BENCHMARK(DropTabFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(DropTabFullRedraw)->Unit(benchmark::kMillisecond);

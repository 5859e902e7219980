// One frame of the pet figure at scale 2, warm (cached shadow and rim):
// the default figure and a busy one (flower crown, dirty, ill) at the panel's
// two sizes, a frame of the shown figure mid-hop through its host, and one
// frame of the bed.
#include "base/ManualQueue.h"
#include "pet/figure/BedView.h"
#include "pet/figure/Boule.h"
#include "ui/Bitmap.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"
#include "BenchFonts.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brim;
using namespace brim::ui;

Boule figure(double size, bool busy) {
  if (!busy) return Boule{.size = size};
  return Boule{.size = size, .accessoire = "couronne", .malade = true, .sale = true};
}

void FigureFrame(benchmark::State& state) {
  const Boule b = figure(double(state.range(0)), state.range(1) != 0);
  const Size f = b.frame();
  Bitmap bitmap({f.width, 1.3 * f.height}, 2);
  Boule::Live live = b.still();
  const bool leaning = state.range(2) != 0;
  int i = 0;
  for (auto _ : state) {
    // A frame of a settling lean (the transform changes every time), or of
    // a blink (only the eyes change).
    if (leaning)
      live.tilt = 0.01 * (++i % 100);
    else
      live.eyeScale = 0.1 + 0.009 * (++i % 100);
    renderInto(bitmap, [&](Painter& p) { b.draw(p, {f.width / 2, 0.3 * f.height + f.height / 2}, live); });
    benchmark::DoNotOptimize(bitmap.pixel(10, 10));
  }
}
BENCHMARK(FigureFrame)->ArgsProduct({{90, 54}, {0, 1}, {0, 1}})->ArgNames({"size", "busy", "lean"})->Unit(benchmark::kMicrosecond);

// The shown figure hopping, through its view: rebuild, lay out and draw.
void FigureViewFrame(benchmark::State& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::int64_t hop = 0;
  OffscreenHost host([&](BuildContext&) { return Boule{.mood = Boule::Mood::happy, .hop = hop}.body(); }, {150, 150}, 2);
  host.render();
  int frame = 0;
  for (auto _ : state) {
    if (frame++ % 16 == 0) {
      ++hop;
      host.host().invalidate();
    }
    queue.advance(Seconds(1.0 / 30));
    benchmark::DoNotOptimize(host.render().pixel(75, 75));
  }
}
BENCHMARK(FigureViewFrame)->Unit(benchmark::kMicrosecond);

void BedFrame(benchmark::State& state) {
  const BedView bed(96);
  Bitmap bitmap({96, 100}, 2);
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 30;
    renderInto(bitmap, [&](Painter& p) { bed.draw(p, {0, 28}, t); });
    benchmark::DoNotOptimize(bitmap.pixel(48, 50));
  }
}
BENCHMARK(BedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

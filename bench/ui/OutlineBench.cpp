// The window shape of a screen without a compositor: the island's outline
// turned into whole-pixel rectangles, once per frame while it animates.
#include <benchmark/benchmark.h>

#include "island/kit/IslandShape.h"
#include "ui/Outline.h"

namespace {

using namespace brim;
using namespace brim::ui;

void BM_OutlinePixels(benchmark::State& state) {
  const double w = double(state.range(0)), h = double(state.range(1));
  const Path outline = IslandShape{28}.path({0, 0, w, h});
  for (auto _ : state) {
    std::vector<Rect> px = pixelRects(outline);
    benchmark::DoNotOptimize(px.data());
  }
}
// The collapsed banner, the expanded home, the theater size.
BENCHMARK(BM_OutlinePixels)->Args({380, 90})->Args({480, 160})->Args({1280, 848});

}  // namespace

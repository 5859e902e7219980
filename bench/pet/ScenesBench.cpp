// One scene frame at w 250, scale 2, warm (the island, the stall and the
// shadows kept as pictures), at a busy moment of each kind.
#include "pet/scenes/SceneFrame.h"
#include "ui/Bitmap.h"
#include "ui/Painter.h"
#include "BenchFonts.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brim;
using namespace brim::ui;

struct Moment {
  SceneKind kind;
  double t;
};
constexpr Moment kMoments[] = {
    {SceneKind::courses, 3.0}, {SceneKind::bain, 2.6},     {SceneKind::cuisine, 4.6},  {SceneKind::repas, 2.5},
    {SceneKind::planter, 2.0}, {SceneKind::arroser, 2.0}, {SceneKind::recolter, 2.0}, {SceneKind::niveau, 2.5},
};

void SceneFrameAtABusyMoment(benchmark::State& state) {
  const Moment m = kMoments[state.range(0)];
  const SceneFrame frame{SceneSpec{m.kind, kReferenceDate}, m.t, 250};
  Bitmap bitmap({250, 175}, 2);
  renderInto(bitmap, [&](Painter& p) { frame.draw(p); });  // warm the pictures
  for (auto _ : state) renderInto(bitmap, [&](Painter& p) { frame.draw(p); });
  state.SetLabel(std::string(rawValue(m.kind)));
}
BENCHMARK(SceneFrameAtABusyMoment)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace

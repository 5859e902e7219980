// One frame of the island's drawings, warm (caches filled), at scale 2:
// the collapsed island with its equalizer, the mascot, a text-and-emoji row.
#include <benchmark/benchmark.h>

#include "base/ManualQueue.h"
#include "island/kit/IslandShape.h"
#include "island/kit/VeyCharacter.h"
#include "island/kit/Waveform.h"
#include "ui/Bitmap.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"
#include "BenchFonts.h"

#include <cairo.h>

namespace {

using namespace brim;
using namespace brim::ui;

constexpr Color kAccent = Color::rgb(0.45, 0.55, 1.0);

// Paints a diagonal gradient in memory, so the benchmark needs no picture file.
Image artwork() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 300);
  cairo_t* cr = cairo_create(s);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 300, 300);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.9, 0.3, 0.2);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.2, 0.3, 0.9);
  // The context takes its own reference to the pattern, and holds one to the surface, so each
  // object created here needs exactly one destroy.
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_destroy(cr);
  Image img = Image::fromSurface(s);
  // This drops only the reference this function owns; img must already hold the pixels by a
  // reference or a copy of its own.
  cairo_surface_destroy(s);
  return img;
}

// The collapsed island with a playing track: outline, artwork, equalizer;
// the bars keep it animating, so every frame rebuilds, lays out and draws.
void CollapsedIslandFrame(benchmark::State& state) {
  // The queue has to be the main one before the host is built, and has to outlive it. The same
  // order is kept in the other benchmarks that use a host.
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  Image art = artwork();
  OffscreenHost host(
      [&](BuildContext&) {
        // The 5-point insets leave 32 - 10 = 22 points of height, exactly the artwork's side. The
        // builder captures art by reference, so art is declared before the host.
        return HStack({ImageView(art, true, ContentMode::fill, 6).frame(22, 22), Spacer(), Waveform{kAccent, true}.body()}, 8)
            .padding(EdgeInsets{5, 12, 5, 12})
            .frame(180, 32)
            .background(Fill(IslandShape{12}.shape(), Color::black()))
            .clipShape(IslandShape{12}.shape());
      },
      {180, 32}, 2);
  host.render();
  host.render();
  for (auto _ : state) {
    // Time moves only through this call. The running equalizer then asks for the next frame by
    // itself, so no invalidate() is needed, unlike in the text row below.
    queue.advance(Seconds(1.0 / 60));
    benchmark::DoNotOptimize(host.render().pixel(0, 0));
  }
}
BENCHMARK(CollapsedIslandFrame)->Unit(benchmark::kMicrosecond);

// Draws the mascot straight into a bitmap, with no host, layout or main queue: the time is handed
// to draw() as t, 1/30 s further at each pass. The difference from MascotViewFrame shows roughly
// what the view around the drawing costs.
void MascotFrame(benchmark::State& state) {
  FakeScreens screens;
  screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
  screens.pointer = {300, 700};
  // The argument is cast directly, so the values 0 to 4 registered below must stay in step with
  // the Mood enum.
  const Mood mood = Mood(state.range(0));
  VeyCharacter vey(screens, mood, kAccent, 60, state.range(1) != 0 ? Wave::waving : Wave::still);
  Bitmap bitmap({60, 60}, 2);
  double t = 1000;
  for (auto _ : state) {
    t += 1.0 / 30;
    renderInto(bitmap, [&](Painter& p) { vey.draw(p, {60, 60}, t); });
    benchmark::DoNotOptimize(bitmap.pixel(30, 30));
  }
}
// Five moods times still or waving give ten runs, named like MascotFrame/mood:0/wave:1.
BENCHMARK(MascotFrame)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->ArgNames({"mood", "wave"})->Unit(benchmark::kMicrosecond);

// The mascot through its timeline and canvas in a host, as the island shows it.
void MascotViewFrame(benchmark::State& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  FakeScreens screens;
  screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
  screens.pointer = {300, 700};
  // The character is made anew whenever the builder runs, and reads screens by reference, so
  // screens must outlive the host.
  OffscreenHost host([&](BuildContext&) { return VeyCharacter(screens, Mood::happy, kAccent, 60).body(); }, {60, 60}, 2);
  host.render();
  for (auto _ : state) {
    queue.advance(Seconds(1.0 / 30));
    benchmark::DoNotOptimize(host.render().pixel(30, 30));
  }
}
BENCHMARK(MascotViewFrame)->Unit(benchmark::kMicrosecond);

// Nothing in this row animates, so the clock is never advanced and each frame has to be requested.
void TextAndEmojiRowFrame(benchmark::State& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TextStyle title{Font::system(14, Font::semibold), Color::white()};
  TextStyle time{Font::system(12).withMonospacedDigits(), Color::white(0.6)};
  OffscreenHost host(
      [&](BuildContext&) {
        return HStack({Text("Salut Léa 👋🎉 ta musique est prête", title), Spacer(), Text("1:07 / 3:41", time)}, 6).padding(8).frame(300, 32);
      },
      {300, 32}, 2);
  host.render();
  for (auto _ : state) {
    // Without this the host would have no reason to build the unchanged row again. Unlike the
    // panel's benchmark it does not call damageAll(), so how much is redrawn is left to the host.
    host.host().invalidate();
    benchmark::DoNotOptimize(host.render().pixel(0, 0));
  }
}
BENCHMARK(TextAndEmojiRowFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

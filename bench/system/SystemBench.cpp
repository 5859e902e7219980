// The work the music poll does on every tick and at every track change.
#include "system/AppleScriptPlayers.h"
#include "system/SystemData.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

namespace {

using namespace brim;

// Every 2 s: the player's one-line record.
void BM_ParseMusicRecord(benchmark::State& state) {
  std::optional<std::string> out =
      "playing||Bohemian Rhapsody||Queen||Music||123,456||354.32||local:/run/user/1000/brimlet/vey_art.jpg||"
      "/home/u/Musique/Queen/A Night at the Opera/11 Bohemian Rhapsody.m4a\n";
  for (auto _ : state) benchmark::DoNotOptimize(AppleScriptPlayers::parseReply(out));
}
BENCHMARK(BM_ParseMusicRecord);

// At a track change: a four-minute song's lyrics, 80 lines.
void BM_ParseLRC(benchmark::State& state) {
  std::string text = "[ar:Artiste]\n[ti:Titre]\n";
  char line[64];
  for (int i = 0; i < 80; ++i) {
    std::snprintf(line, sizeof line, "[%02d:%05.2f]Une ligne de paroles numéro %d\r\n", i * 3 / 60, (i * 3) % 60 + 0.25, i);
    text += line;
  }
  for (auto _ : state) benchmark::DoNotOptimize(SystemData::parseLRC(text));
}
BENCHMARK(BM_ParseLRC);

// At a track change: the accent colour of a 600 × 600 cover.
void BM_VibrantColor(benchmark::State& state) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 600, 600);
  guchar* px = gdk_pixbuf_get_pixels(p);
  int stride = gdk_pixbuf_get_rowstride(p);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 600; ++x) {
      guchar* q = px + y * stride + x * 3;
      q[0] = static_cast<guchar>(x * 255 / 600);
      q[1] = static_cast<guchar>(y * 255 / 600);
      q[2] = 90;
    }
  auto image = ArtworkImage::adopt(p);
  for (auto _ : state) benchmark::DoNotOptimize(SystemData::vibrantColor(*image));
}
BENCHMARK(BM_VibrantColor);

}  // namespace

// The drop bridge hands whole files to its page as one base64 script literal,
// and views format dates at every redraw.
#include <benchmark/benchmark.h>

#include <string>

#include "base/Base64.h"
#include "base/Format.h"
#include "base/ScriptLiteral.h"

namespace {

// Filler from a fixed seed, so every run encodes the same bytes; n of 0 gives an empty string.
std::string someBytes(std::size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (auto& c : s) {
    // Unsigned arithmetic wraps on overflow by definition, which this generator relies on.
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the lowest bits of such a generator repeat after very few steps.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

void Base64Encode6MB(benchmark::State& state) {
  const std::string bytes = someBytes(6 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(brim::base64Encode(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(Base64Encode6MB);

void JsonLiteralOfBase64_8MB(benchmark::State& state) {
  // Encoded before the loop, so only the quoting is timed: 6,291,456 bytes make 2,097,152 groups
  // of three, hence 8,388,608 characters without padding.
  const std::string text = brim::base64Encode(someBytes(6 << 20));
  for (auto _ : state) benchmark::DoNotOptimize(brim::jsonStringLiteral(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(JsonLiteralOfBase64_8MB);

void FormatDateCached(benchmark::State& state) {
  // Read once, so the clock stays out of the timing and each pass formats the same instant.
  const auto t = brim::WallClock::now();
  for (auto _ : state) benchmark::DoNotOptimize(brim::formatDate(t, "EEE d MMM"));
}
BENCHMARK(FormatDateCached);

void FormatNumberCached(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(brim::formatNumber(1234.56, 0, 1));
}
BENCHMARK(FormatNumberCached);

}  // namespace

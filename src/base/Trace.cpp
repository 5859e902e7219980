/*
 * Writes timed lines to standard error when an environment variable is set. The variable is looked
 * up once for the switch and once for the tag list, so later changes to the environment have no
 * effect.
 */
#include "base/Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace brim {

namespace {
bool on() {
  // Being set is enough, even to an empty value, which names no tags.
  static const bool set = std::getenv("BRIMLET_TRACE") != nullptr;
  return set;
}
}  // namespace

double traceClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds are cut to whole microseconds, the six decimals traceAt prints.
  return double(now.tv_sec) + double(now.tv_nsec / 1000) / 1e6;
}

void traceAt(double at, std::string_view what) {
  if (!on()) return;
  // One write per line, so lines from several threads do not mix.
  std::fprintf(stderr, "brimlet: trace %.6f %.*s\n", at, static_cast<int>(what.size()), what.data());
}

void trace(std::string_view what) {
  // Spares the clock call when tracing is off.
  if (!on()) return;
  traceAt(traceClock(), what);
}

std::vector<std::string> traceTags(std::string_view value) {
  std::vector<std::string> tags;
  while (!value.empty()) {
    const auto comma = value.find(',');
    // Without a comma the count is npos, which takes all that is left.
    std::string_view one = value.substr(0, comma);
    if (!one.empty()) tags.emplace_back(one);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return tags;
}

bool tracing(std::string_view tag) {
  static const std::vector<std::string> tags = [] {
    const char* v = std::getenv("BRIMLET_TRACE");
    return v ? traceTags(v) : std::vector<std::string>{};
  }();
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace brim

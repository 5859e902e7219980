#include "base/Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace brim {

void trace(std::string_view what) {
  static const bool on = std::getenv("BRIMLET_TRACE") != nullptr;
  if (!on) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // One write per line, so lines from several threads do not mix.
  std::fprintf(stderr, "brimlet: trace %lld.%06ld %.*s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
               static_cast<int>(what.size()), what.data());
}

std::vector<std::string> traceTags(std::string_view value) {
  std::vector<std::string> tags;
  while (!value.empty()) {
    const auto comma = value.find(',');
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

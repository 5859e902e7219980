#include "base/Trace.h"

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

}  // namespace brim

#pragma once
// Moments the program notes for checks from outside (the screen tests time
// the program by its own clock, not by what a loaded machine shows when):
// with BRIMLET_TRACE set in the environment, each moment is one line on
// standard error,
//   brimlet: trace SECONDS WHAT
// SECONDS on the monotonic clock (CLOCK_MONOTONIC, the same for every
// process of the machine). Without it, nothing is written. Any thread.
#include <string_view>

namespace brim {

void trace(std::string_view what);

}  // namespace brim

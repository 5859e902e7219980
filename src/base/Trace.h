#pragma once
// Moments the program notes for checks from outside (the screen tests time
// the program by its own clock, not by what a loaded machine shows when):
// with BRIMLET_TRACE set in the environment, each moment is one line on
// standard error,
//   brimlet: trace SECONDS WHAT
// SECONDS on the monotonic clock (CLOCK_MONOTONIC, the same for every
// process of the machine). Without it, nothing is written. Any thread.
//
// The variable also names tags (comma-separated): moments too frequent to
// write on every traced run (each clipboard poll, each frame) are written only
// when their tag is named, and cost one test of a flag otherwise.
#include <string>
#include <string_view>
#include <vector>

namespace brim {

void trace(std::string_view what);

// The trace's clock, in seconds; and a line stamped with a time read from it
// earlier, for a line that also carries a time read after its stamp.
double traceClock();
void traceAt(double at, std::string_view what);

// True when BRIMLET_TRACE names `tag` (read once).
bool tracing(std::string_view tag);

// The tags a value of the variable names: "a,,b" names a and b.
std::vector<std::string> traceTags(std::string_view value);

}  // namespace brim

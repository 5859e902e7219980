#pragma once
// Runs an outside program with a time limit and hands back its standard
// output.
//
// The output is read while the program runs, so a program that writes more
// than a pipe holds does not stall. Standard error goes to /dev/null. The
// program runs in a process group of its own: at the limit the whole group
// is killed and the program is reaped before the call returns.
//
// Blocks the calling thread; never call it on the main thread. Calls share
// no state, so concurrent calls from different threads are safe.
#include "base/MainQueue.h"

#include <optional>
#include <string>
#include <vector>

namespace brim {

class ProcessRunner {
 public:
  // Standard output past this gives none, and the program is ended at once.
  static constexpr std::size_t kMaxOutput = 4u << 20;

  // The program's whole standard output as UTF-8 text (the empty text when
  // it wrote nothing); none when it cannot be started, does not end within
  // the limit, writes more than kMaxOutput bytes, or writes bytes that are
  // not UTF-8 (a NUL byte is UTF-8). The exit status is not
  // examined. The arguments reach the program one by one, unchanged.
  static std::optional<std::string> run(const std::string& path, const std::vector<std::string>& args, Seconds limit);
};

}  // namespace brim

#pragma once
// Starts a program that outlives us: in its own session, not our child,
// with standard input and output on /dev/null and none of our other files
// open. Any thread.
#include <string>
#include <vector>

namespace brim {

class DetachedProcess {
 public:
  // argv[0] is the program's path (no search in PATH). True once the program
  // is running; false when it could not be started.
  static bool start(const std::vector<std::string>& argv);
};

}  // namespace brim

#pragma once
// One copy of the program per user: a copy goes on only when it is newer
// than every running copy, and then makes them quit.
#include "platform/InstanceRegistry.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class SingleInstance {
 public:
  struct Other {
    std::string id;
    std::optional<std::string> version;  // none when its bundle could not be read
  };
  struct Decision {
    bool proceed = false;
    std::vector<std::string> toQuit;  // older copies this one replaces
  };

  // Newer than every other copy: go on and replace them. Otherwise quit, except
  // that among copies of the same version the one holding the name goes on
  // (two equal copies started together would otherwise both quit).
  static Decision decide(const std::string& ownVersion, bool holdsName, const std::vector<Other>& others);

  // The one line a copy that meets others says on standard error: that it
  // leaves the running copy alone and quits, or that it replaces older
  // copies. None when no other copy runs (or none is replaced).
  static std::optional<std::string> report(const Decision& decision, const std::string& ownVersion,
                                           const std::vector<Other>& others);

  // The whole rule: registers, decides, asks the older copies to quit, waits
  // at most 3 s (running the loop in 0.1 s slices through runLoopFor), then
  // ends the ones still running. Returns whether this copy goes on.
  static bool apply(InstanceRegistry& registry, const std::string& identifier, const std::string& bundlePath,
                    const std::string& ownVersion, const std::function<void(double seconds)>& runLoopFor);
};

}  // namespace brim

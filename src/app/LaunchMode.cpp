/*
 * Picks the run mode from the arguments; apercu-nuvelo with too few entries falls through to
 * application.
 */
#include "app/LaunchMode.h"

namespace brim {

LaunchMode launchMode(const std::vector<std::string>& args) {
  if (args.size() > 4 && args[1] == "apercu-nuvelo") return LaunchMode::apercu;
  if (args.size() > 1 && args[1] == "essai-nuvelo") return LaunchMode::essai;
  return LaunchMode::application;
}

}  // namespace brim

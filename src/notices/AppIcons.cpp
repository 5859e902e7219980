/*
 * Answers icon requests from a process-wide map and asks the installed source only for identifiers
 * not in it yet.
 */
#include "notices/AppIcons.h"

#include "base/MainQueue.h"

#include <map>

namespace brim {
namespace {

AppIconSource* gSource = nullptr;

std::map<std::string, std::string>& cache() {
  static std::map<std::string, std::string> c;
  return c;
}

}  // namespace

// The source is not owned; icons cached from an earlier one stay after a change.
void AppIcons::setSource(AppIconSource* source) { gSource = source; }

std::optional<std::string> AppIcons::icon(const std::string& bundleID) {
  BRIM_ASSERT_MAIN();
  if (auto it = cache().find(bundleID); it != cache().end()) return it->second;
  if (!gSource) return std::nullopt;
  auto found = gSource->iconFor(bundleID);
  if (found) cache()[bundleID] = *found;
  return found;
}

void AppIcons::clearForTests() { cache().clear(); }

}  // namespace brim

/*
 * Settles which of several running copies goes on. apply registers this copy, reads the versions
 * of the others, lets decide choose, prints the line from report and carries out the choice.
 * Registration comes first because its result breaks the tie between equal versions; decide and
 * report work from their arguments alone.
 */
#include "app/SingleInstance.h"

#include "updater/AutoUpdater.h"
#include "updater/Bundle.h"

#include <cstdio>

namespace brim {

// One copy that cannot be replaced is enough to quit, and the fresh Decision also discards the ids
// gathered so far: 1.3 facing 1.2 and 1.4 quits without asking 1.2 to leave.
SingleInstance::Decision SingleInstance::decide(const std::string& own, bool holdsName,
                                                const std::vector<Other>& others) {
  Decision d;
  for (const auto& o : others) {
    if (o.version && AutoUpdater::isNewer(own, *o.version)) {
      d.toQuit.push_back(o.id);
      continue;
    }
    // Older copies were handled above, so a version that is not newer is equal. An unknown version
    // is never equal, so it makes this copy quit.
    bool equal = o.version && !AutoUpdater::isNewer(*o.version, own);
    if (!(equal && holdsName)) return Decision{};  // quit
  }
  d.proceed = true;
  return d;
}

std::optional<std::string> SingleInstance::report(const Decision& d, const std::string& own, const std::vector<Other>& others) {
  auto versionOf = [](const Other& o) { return o.version ? "version " + *o.version : std::string("unknown version"); };
  if (!d.proceed) {
    std::string running;
    for (const auto& o : others) {
      if (o.version && AutoUpdater::isNewer(own, *o.version)) continue;  // not what keeps it
      running = versionOf(o);
      break;
    }
    if (running.empty() && !others.empty()) running = versionOf(others.front());
    return "Brimlet " + own + ": a copy is already running (" + running + "); leaving it and quitting.";
  }
  if (d.toQuit.empty()) return std::nullopt;
  std::string replaced;
  for (const auto& id : d.toQuit)
    for (const auto& o : others)
      if (o.id == id) replaced += (replaced.empty() ? "" : ", ") + versionOf(o);
  return "Brimlet " + own + ": replacing the older running copy (" + replaced + ").";
}

bool SingleInstance::apply(InstanceRegistry& registry, const std::string& identifier, const std::string& bundlePath,
                           const std::string& ownVersion, const std::function<void(double)>& runLoopFor) {
  bool holdsName = registry.registerSelf(identifier, bundlePath);
  std::vector<Other> others;
  for (const auto& c : registry.others()) {
    // A copy that left while we looked (it lost a tie) is no copy.
    if (!c.bundlePath && !registry.isRunning(c.id)) continue;
    // Stays empty when there is no bundle path or the bundle cannot be read.
    std::optional<std::string> version;
    if (c.bundlePath)
      if (auto info = Bundle::read(*c.bundlePath)) version = info->version;
    others.push_back({c.id, version});
  }
  // With no other copy left this one goes on, whether or not it got the name.
  if (others.empty()) return true;
  Decision d = decide(ownVersion, holdsName, others);
  if (auto line = report(d, ownVersion, others)) std::fprintf(stderr, "%s\n", line->c_str());
  if (!d.proceed) return false;
  for (const auto& id : d.toQuit) registry.requestQuit(id);
  auto anyRunning = [&] {
    for (const auto& id : d.toQuit)
      if (registry.isRunning(id)) return true;
    return false;
  };
  // Waits about 3 seconds at most, in steps of 0.1, and stops as soon as the copies have left. The
  // run loop keeps turning meanwhile.
  for (double waited = 0; anyRunning() && waited < 3.0; waited += 0.1) runLoopFor(0.1);
  // Asked again for each copy, so only those still running after the wait are ended by force.
  for (const auto& id : d.toQuit)
    if (registry.isRunning(id)) registry.forceTerminate(id);
  return true;
}

}  // namespace brim

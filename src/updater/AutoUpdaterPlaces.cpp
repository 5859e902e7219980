// Where installed copies are, and what the updater leaves to the package
// manager.
#include "updater/AutoUpdater.h"

#include "updater/Bundle.h"

#include <unistd.h>

#include <filesystem>

namespace brim {

// The two system prefixes in the order the system itself looks in them (PATH,
// the data folders): the administrator's own installs, then the packages'.
std::vector<std::string> AutoUpdater::Settings::installPlaces(const std::string& home) {
  std::vector<std::string> places{Bundle::installedAt("/usr/local"), Bundle::installedAt("/usr")};
  if (!home.empty()) places.push_back(Bundle::installedAt(home + "/.local"));
  return places;
}

// The swap renames the bundle within its folder and removes the old one: a
// copy whose folder or bundle this user cannot write (a package's, under
// /usr) is updated by its package, and the banner's button could only fail.
bool AutoUpdater::leftToPackageManager(const std::string& version) {
  auto bundle = Bundle::bundleOf(settings_.executablePath);
  if (!bundle) return false;
  auto folder = std::filesystem::path(*bundle).parent_path();
  if (::access(folder.c_str(), W_OK | X_OK) == 0 && ::access(bundle->c_str(), W_OK | X_OK) == 0) return false;
  if (!toldPackageManager_ && onNotice)
    onNotice("Mise à jour (v" + version + ")", "Elle passe par apt.");
  toldPackageManager_ = true;
  return true;
}

}  // namespace brim

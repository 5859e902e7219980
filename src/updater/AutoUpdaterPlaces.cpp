// Where installed copies are, and whose each copy is: what the updater
// leaves to the package manager or to an administrator.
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

// A package's files are the package manager's to change, even where this
// user (root) could write them: it would otherwise find its files swapped
// behind its back. The swap renames the bundle within its folder and removes
// the old one: a copy whose folder or bundle this user cannot write (an
// administrator's, under /usr/local) waits for someone who can, and the
// banner's button could only fail.
AutoUpdater::CopyOwner AutoUpdater::ownerOf(const std::string& executablePath, const PackageDatabase* packages) {
  return ownerOf(executablePath, packages && Bundle::bundleOf(executablePath) && packages->owner(executablePath));
}

AutoUpdater::CopyOwner AutoUpdater::ownerOf(const std::string& executablePath, bool packaged) {
  auto bundle = Bundle::bundleOf(executablePath);
  if (!bundle) return CopyOwner::user;
  if (packaged) return CopyOwner::package;
  auto folder = std::filesystem::path(*bundle).parent_path();
  if (::access(folder.c_str(), W_OK | X_OK) == 0 && ::access(bundle->c_str(), W_OK | X_OK) == 0)
    return CopyOwner::user;
  return CopyOwner::administrator;
}

bool AutoUpdater::leftToOthers(const std::string& version, CopyOwner owner) {
  if (owner == CopyOwner::user) return false;
  if (!toldOthers_ && onNotice)
    onNotice("Mise à jour (v" + version + ")", owner == CopyOwner::package
                                                   ? "Elle passe par apt."
                                                   : "Demande à un administrateur.");
  toldOthers_ = true;
  return true;
}

}  // namespace brim

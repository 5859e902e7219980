#pragma once
// The process-wide self-updater: checks the release feed at start and every
// 6 hours, hands over to a newer installed copy, and downloads, checks and
// installs a newer release over the running bundle.
//
// Sections: release check and hand-off (AutoUpdater.cpp); download and
// installation (AutoUpdaterInstall.cpp); the places of installed copies and
// whose each copy is (AutoUpdaterPlaces.cpp).
//
// Main thread only. The reading of a release record, and the unpacking and
// signature checks of an installation, run on the "vey.updater" work queue
// and post their outcome back.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "platform/CodeSigning.h"
#include "platform/PackageDatabase.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brim {

class HttpClient;
class UserDefaults;

class AutoUpdater : public ObservableObject {
 public:
  static constexpr const char* kCurrentVersion = "1.0.17";
  static constexpr const char* kAssetName = "Brimlet.zip";
  static constexpr Seconds kCheckInterval{21600};
  static constexpr const char* kReleasesURLKey = "vey.updater.releasesURL";
  // What a check and a download may take. A release record is a few KB
  // (1 MiB is far above any, notes and assets included); it must come at
  // least 1 KiB a minute and whole within 2 minutes. An archive (about 3 MB)
  // must come at least 64 KiB a minute and whole within 30 minutes. A
  // transfer past either ends as a failure: the check's next turn, or the
  // banner's button, tries again.
  static constexpr std::size_t kMaxCheckBytes = std::size_t{1} << 20;
  static constexpr Seconds kQuietLimit{60};
  static constexpr std::size_t kCheckProgressBytes = 1024;
  static constexpr Seconds kCheckTimeLimit{120};
  static constexpr std::size_t kDownloadProgressBytes = 64 * 1024;
  static constexpr Seconds kDownloadTimeLimit{1800};

  struct Settings {
    // The latest-release endpoint ("…/repos/OWNER/REPO/releases/latest");
    // empty or not an http(s) address: no checks.
    std::string releasesURL;
    // Places of installed copies, in the order they are tried.
    std::vector<std::string> installedCopies;
    // The bundles installs put under the system prefixes, then the user's.
    static std::vector<std::string> installPlaces(const std::string& home);
    // The running program; an update replaces the bundle it sits in.
    std::string executablePath;
    // The running program's bundle identifier.
    std::string identifier;
    // Folders under which the private staging folder may be made, in order.
    std::vector<std::string> stagingRoots;
    // The process the install and hand-off scripts wait for.
    int processId = 0;

    // The installed program's: the feed from $BRIMLET_RELEASES_URL when set
    // (empty turns the checks off), else from the setting kReleasesURLKey,
    // else the compiled-in endpoint; installPlaces(home); staging under
    // $XDG_CACHE_HOME (or ~/.cache), then $XDG_RUNTIME_DIR; this process.
    static Settings standard(const UserDefaults& defaults);
  };

  // `packages` (none: no copy is a package's) tells which copies the
  // package manager installed.
  static std::shared_ptr<AutoUpdater> create(Settings settings, const CodeSigning& signing,
                                             std::shared_ptr<const PackageDatabase> packages, HttpClient& http);

  // Whose the running copy is, and so who updates it:
  // - package: a package of the package manager lists its program; the
  //   package manager updates it, whoever runs it, root included.
  // - administrator: no package lists it, and this user cannot replace it
  //   (an administrator's install under /usr/local).
  // - user: this user can replace it: the updater does.
  enum class CopyOwner { user, package, administrator };
  // Any thread (it may read the whole package database).
  static CopyOwner ownerOf(const std::string& executablePath, const PackageDatabase* packages);
  // The same, when whether a package lists the program is known.
  static CopyOwner ownerOf(const std::string& executablePath, bool packaged);

  // Version of a newer release that can be installed.
  Published<std::optional<std::string>> updateAvailable{this, std::nullopt};
  Published<bool> isUpdating{this, false};

  // Ends the program; the hand-off and the installation queue it on the main
  // queue once their script runs.
  std::function<void()> terminate;
  // Says, once, that a newer release is left to someone else: the running
  // copy is a package's, or one this user cannot replace (see CopyOwner).
  std::function<void(const std::string& titre, const std::string& corps)> onNotice;

  void configure(Settings settings) { settings_ = std::move(settings); }
  const Settings& settings() const { return settings_; }

  void start();
  bool started() const { return started_; }
  void checkForUpdates();
  // A check is in flight: sent, or its answer still being read (off the
  // main thread) and applied.
  bool checking() const { return checksInFlight_ > 0; }
  // Starts a newer, validly signed installed copy (at least atLeast) once this
  // process has exited and asks the program to quit; false when none qualifies.
  bool handOffToNewerCopy(const std::optional<std::string>& atLeast);
  void installUpdate();

  // Compares dotted versions: a part is a signed 64-bit decimal (an optional
  // sign and digits only), anything else reads as 0; missing parts are 0.
  static bool isNewer(std::string_view a, std::string_view than);
  // https anywhere, http only on the loopback.
  static bool isAllowedDownloadURL(const std::string& url);

  AutoUpdater(const AutoUpdater&) = delete;
  AutoUpdater& operator=(const AutoUpdater&) = delete;

 private:
  struct Attempt;
  AutoUpdater(Settings settings, const CodeSigning& signing, std::shared_ptr<const PackageDatabase> packages,
              HttpClient& http)
      : settings_(std::move(settings)), signing_(signing), packages_(std::move(packages)), http_(http) {}

  void download(std::shared_ptr<Attempt> attempt, std::string url, int hops);
  void finishInstall(std::shared_ptr<Attempt> attempt, bool prepared);
  void failInstall(const std::shared_ptr<Attempt>& attempt);
  void requestTerminate();
  bool leftToOthers(const std::string& version, CopyOwner owner);

  Settings settings_;
  const CodeSigning& signing_;
  std::shared_ptr<const PackageDatabase> packages_;  // shared with the work queue's jobs
  HttpClient& http_;  // outlives the updater
  std::optional<std::string> downloadUrl_;
  Timer timer_;
  bool started_ = false;
  bool toldOthers_ = false;
  int checksInFlight_ = 0;
  WeakPtrFactory<AutoUpdater> weak_{this};
};

}  // namespace brim

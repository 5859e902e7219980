// Download and installation of a release: the archive is fetched into a
// private staging folder, unpacked within bounds, checked (identifier, the
// release's own version, signature from the same signer), and a script swaps
// it in once this process has exited.
//
// The signature lives inside the bundle and covers the unpacked files, not
// the archive, so it can only be checked after unpacking: the unpacking
// bounds are what stand before it.
#include "updater/AutoUpdater.h"

#include "updater/Bundle.h"
#include "updater/DetachedProcess.h"
#include "updater/ZipUnpacker.h"
#include "base/GlibHandles.h"
#include "base/Http.h"
#include "base/RemoveTree.h"
#include "base/WorkQueue.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace brim {
namespace {

namespace fs = std::filesystem;

// A release's archive is about 3 MB.
constexpr std::size_t kMaxDownloadBytes = std::size_t{128} << 20;
constexpr ZipUnpacker::Limits kUnpackLimits{};
constexpr int kMaxRedirects = 10;

// Waits for the old process to exit, then swaps the new bundle in by
// renaming: the new copy is staged beside the old one, the old one moved
// aside and removed only once the new one is in place (put back when that
// move fails). Then it opens whatever copy stands at the old place.
// Arguments: process id, new bundle, running bundle, private staging folder.
constexpr const char* kInstallScript = R"(#!/bin/bash
pid=$1 new=$2 target=$3 staging=$4
while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
if aside=$(mktemp -d "$(dirname -- "$target")/.brimlet-update.XXXXXX"); then
  if cp -a -- "$new" "$aside/new.app" && mv -T -- "$target" "$aside/old.app"; then
    mv -T -- "$aside/new.app" "$target" || mv -T -- "$aside/old.app" "$target"
  fi
  # The old copy stays aside when it could not be put back.
  if [ -e "$target" ]; then rm -rf -- "$aside"; fi
fi
rm -rf -- "$staging"
exec "$target/Contents/bin/brimlet"
)";

// A folder of our own, created exclusively with mode 0700, under the first
// root where that works.
std::optional<std::string> makeStagingFolder(const std::vector<std::string>& roots) {
  for (const auto& root : roots) {
    if (root.empty() || root.front() != '/') continue;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
      fs::create_directories(root, ec);
      if (ec) continue;
      ::chmod(root.c_str(), 0700);
    }
    std::string templ = root + "/brimlet-update-XXXXXX";
    if (::mkdtemp(templ.data())) return templ;
  }
  return std::nullopt;
}

// Writes a new file under a temporary name and renames it into place.
bool writeAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = ::close(fd) == 0 && done == bytes.size() && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::optional<std::string> resolveRelative(const std::string& base, const std::string& location) {
  GCharPtr out(g_uri_resolve_relative(base.c_str(), location.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!out) return std::nullopt;
  std::string s(out.get());
  return s;
}

}  // namespace

struct AutoUpdater::Attempt {
  MainQueue* queue = nullptr;  // where the outcome is posted
  const CodeSigning* signing = nullptr;
  std::string identifier;
  std::string version;  // the release's, as the check read it from the tag
  std::string runningBundle;
  std::string executable;  // the running program, in runningBundle
  std::shared_ptr<const PackageDatabase> packages;
  std::string staging;  // the private folder; empty until made
  int processId = 0;
  Seconds deadline{0};  // on the main queue's clock: the download, redirects included

  std::string archive() const { return staging + "/Brimlet_update.zip"; }
  std::string extracted() const { return staging + "/Brimlet_update_extracted"; }
  std::string newBundle() const { return extracted() + "/Brimlet.app"; }
  std::string script() const { return staging + "/install_brimlet.sh"; }

  // Whatever an archive made, however deep: never through the recursive
  // walks that hold a descriptor for each level.
  void removeStaging() const {
    if (!staging.empty()) removeTree(staging);
  }

  // Work queue: unpacks and checks the new bundle, writes the script.
  bool prepare() const {
    struct stat st {};
    if (::lstat(archive().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::mkdir(extracted().c_str(), 0700) != 0) return false;
    if (!ZipUnpacker::unpack(archive(), extracted(), kUnpackLimits)) return false;
    if (::lstat(newBundle().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    auto info = Bundle::read(newBundle());
    if (!info || info->identifier != identifier) return false;
    // The release the tag names, and newer than this copy, by the check's own
    // rule: a validly signed older build is never installed over a newer one.
    // (Info.plist is among the files the signature covers.)
    if (!info->version || isNewer(*info->version, version) || isNewer(version, *info->version) ||
        !isNewer(*info->version, kCurrentVersion))
      return false;
    if (!signing->satisfiesRequirement(newBundle(), runningBundle, identifier)) return false;
    // Never over a package's copy; and the swap renames inside the running
    // bundle's folder: quit only if it can.
    if (ownerOf(executable, packages.get()) != CopyOwner::user) return false;
    return writeAtomically(script(), kInstallScript, 0700);
  }
};

void AutoUpdater::installUpdate() {
  BRIM_ASSERT_MAIN();
  if (!downloadUrl_ || *isUpdating) return;
  isUpdating = true;
  auto attempt = std::make_shared<Attempt>();
  attempt->version = updateAvailable.get().value_or("");
  attempt->queue = &MainQueue::main();
  attempt->signing = &signing_;
  attempt->identifier = settings_.identifier;
  attempt->processId = settings_.processId;
  // Only a program that runs from its own bundle replaces anything.
  auto running = Bundle::bundleOf(settings_.executablePath);
  auto info = running ? Bundle::read(*running) : std::nullopt;
  if (!info || info->identifier != settings_.identifier) return failInstall(attempt);
  attempt->runningBundle = *running;
  attempt->executable = settings_.executablePath;
  attempt->packages = packages_;
  auto staging = makeStagingFolder(settings_.stagingRoots);
  if (!staging) return failInstall(attempt);
  attempt->staging = *staging;
  attempt->deadline = MainQueue::main().now() + kDownloadTimeLimit;
  download(attempt, *downloadUrl_, 0);
}

void AutoUpdater::download(std::shared_ptr<Attempt> attempt, std::string url, int hops) {
  HttpRequest request;
  request.url = url;
  // Redirects are followed here, so that every hop is held to the address rule.
  request.followRedirects = false;
  request.maxBodyBytes = kMaxDownloadBytes;
  request.downloadTo = attempt->archive();
  request.timeout = kQuietLimit;
  request.progressBytes = kDownloadProgressBytes;
  request.totalTime = attempt->deadline - attempt->queue->now();
  if (*request.totalTime <= Seconds{0}) return failInstall(attempt);
  http_.send(std::move(request), [weak = weak_.get(), attempt, url, hops](HttpResponse r) {
    auto* self = weak.get();
    if (!self) return attempt->removeStaging();
    if (r.error == HttpError::redirectRefused) {
      auto location = r.header("Location");
      auto next = location ? resolveRelative(url, *location) : std::nullopt;
      if (next && hops < kMaxRedirects && isAllowedDownloadURL(*next))
        return self->download(attempt, *next, hops + 1);
      return self->failInstall(attempt);
    }
    if (r.error != HttpError::none || r.status != 200) return self->failInstall(attempt);
    WorkQueue::named("vey.updater").async([weak, attempt] {
      bool prepared = attempt->prepare();
      if (!prepared) attempt->removeStaging();
      attempt->queue->post([weak, attempt, prepared] {
        if (auto* self = weak.get())
          self->finishInstall(attempt, prepared);
        else
          attempt->removeStaging();
      });
    });
  });
}

void AutoUpdater::finishInstall(std::shared_ptr<Attempt> attempt, bool prepared) {
  BRIM_ASSERT_MAIN();
  if (!prepared || !DetachedProcess::start({"/bin/bash", attempt->script(), std::to_string(attempt->processId),
                                            attempt->newBundle(), attempt->runningBundle, attempt->staging}))
    return failInstall(attempt);
  // isUpdating stays on until the process ends.
  requestTerminate();
}

void AutoUpdater::failInstall(const std::shared_ptr<Attempt>& attempt) {
  attempt->removeStaging();
  // The banner offers the same update again.
  attempt->queue->post([weak = weak_.get()] {
    if (auto* self = weak.get()) self->isUpdating = false;
  });
}

}  // namespace brim

/*
 * Decides whether the running program should give way to something newer. A timed check fetches
 * the latest release record on the main thread, parses it on the work queue and returns to the
 * main queue. There it tries three outcomes in order: start an installed copy that is new enough,
 * leave the update to the copy's owner, or publish the version and URL that installUpdate() later
 * downloads. Callbacks hold only a weak pointer, looked up on the main side, so a destroyed
 * updater drops its late results.
 */
#include "updater/AutoUpdater.h"

#include "base/GlibHandles.h"
#include "base/Http.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "base/WorkQueue.h"
#include "updater/Bundle.h"
#include "updater/DetachedProcess.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <nlohmann/json.hpp>
#include <vector>

#ifndef BRIMLET_RELEASES_URL
#define BRIMLET_RELEASES_URL "https://api.github.com/repos/kavenor/brimlet/releases/latest"
#endif

namespace brim {
namespace {

// Waits for the old process ($1) to exit, then starts the copy at $0. The
// paths travel as arguments, never inside the script's text.
constexpr const char* kHandOffScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$0/Contents/bin/brimlet\"";

// Built only by parseRelease: the version has lost its leading "v", and the URL has passed
// isAllowedDownloadURL.
struct Release {
  std::string version;
  std::string downloadUrl;
};

// Nesting deeper than any release record's: the parser builds a value for
// each level, so a body of brackets is refused before it is parsed.
constexpr int kMaxRecordDepth = 32;

// Counts open brackets outside strings without building anything. With maxDepth 2, "[[1]]" passes
// and "[[[" fails at its third bracket. Whether brackets match is left to the parser.
bool nestedAtMost(std::string_view json, int maxDepth) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : json) {
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and expose its brackets to the count.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The fields of a latest-release record that the check reads; none when
// the record does not hold them as they must be. Any thread.
std::optional<Release> parseRelease(const std::string& body) {
  if (!nestedAtMost(body, kMaxRecordDepth)) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // fails the next test.
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto tag = json.find("tag_name"), assets = json.find("assets");
  if (tag == json.end() || !tag->is_string() || assets == json.end() || !assets->is_array()) return std::nullopt;
  // One asset that is not an object rejects the whole record, even when it comes after the
  // matching one.
  for (auto& a : *assets)
    if (!a.is_object()) return std::nullopt;
  for (auto& a : *assets) {
    auto name = a.find("name");
    if (name == a.end() || !name->is_string() || name->get<std::string>() != AutoUpdater::kAssetName) continue;
    auto url = a.find("browser_download_url");
    if (url == a.end() || !url->is_string() || !AutoUpdater::isAllowedDownloadURL(url->get<std::string>()))
      return std::nullopt;  // later assets are not tried
    std::string version = tag->get<std::string>();
    // "v1.0.18" becomes "1.0.18". With the letter left on, versionPart would read "v1" as 0 and
    // the release would look older.
    if (!version.empty() && version.front() == 'v') version.erase(0, 1);
    return Release{version, url->get<std::string>()};
  }
  return std::nullopt;
}

struct ParsedURL {
  std::string scheme, host;
};

// Gives nothing for text that does not parse or has no host. The scheme comes back in lower case,
// so callers compare it with plain literals.
std::optional<ParsedURL> parseURL(const std::string& text) {
  GUriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return std::nullopt;
  std::optional<ParsedURL> out;
  const char* host = g_uri_get_host(uri.get());
  if (host && *host) {
    out = ParsedURL{asciiLower(g_uri_get_scheme(uri.get())), host};
  }
  return out;
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (auto* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// A path with its links resolved; the path itself when it cannot be.
std::string resolved(const std::string& path) {
  std::error_code ec;
  auto c = std::filesystem::canonical(path, ec);
  return ec ? std::filesystem::path(path).lexically_normal().string() : c.string();
}

// Reads "17" as 17, "+5" as 5 and "-3" as -3. A lone sign, a suffix as in "17-beta", or a number
// past 64 bits reads as 0.
std::int64_t versionPart(std::string_view p) {
  std::size_t i = 0;
  bool negative = false;
  if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
    negative = p[0] == '-';
    i = 1;
  }
  if (i == p.size()) return 0;
  for (std::size_t k = i; k < p.size(); ++k)
    if (p[k] < '0' || p[k] > '9') return 0;
  // Parse with the sign so that INT64_MIN is in range and anything past it is not.
  std::string digits = (negative ? "-" : "") + std::string(p.substr(i));
  std::int64_t v = 0;
  // from_chars accepts a minus but not a plus, which is why only the minus was put back in front
  // of the digits.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return v;
}

// Empty pieces are dropped, not read as 0: "1..2" gives {1, 2}, and an empty string gives no
// parts.
std::vector<std::int64_t> versionParts(std::string_view v) {
  std::vector<std::int64_t> parts;
  std::size_t start = 0;
  // The bound includes v.size() because a trailing dot leaves start there; substr then yields an
  // empty piece and the loop ends.
  while (start <= v.size()) {
    auto dot = v.find('.', start);
    auto piece = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!piece.empty()) parts.push_back(versionPart(piece));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

AutoUpdater::Settings AutoUpdater::Settings::standard(const UserDefaults& defaults) {
  Settings s;
  if (const char* feed = std::getenv("BRIMLET_RELEASES_URL"))
    s.releasesURL = feed;
  else
    s.releasesURL = defaults.string(kReleasesURLKey).value_or(BRIMLET_RELEASES_URL);
  std::string home = homeFolder();
  s.installedCopies = installPlaces(home);
  s.executablePath = Bundle::executablePath();
  s.identifier = Bundle::mainIdentifier();
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative path is ignored as if the variable were unset, since makeStagingFolder skips roots
  // that do not begin with a slash.
  if (cache && cache[0] == '/')
    s.stagingRoots.push_back(cache);
  else if (!home.empty())
    s.stagingRoots.push_back(home + "/.cache");
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    s.stagingRoots.push_back(runtime);
  s.processId = static_cast<int>(getpid());
  return s;
}


std::shared_ptr<AutoUpdater> AutoUpdater::create(Settings settings, const CodeSigning& signing,
                                                 std::shared_ptr<const PackageDatabase> packages, HttpClient& http) {
  return std::shared_ptr<AutoUpdater>(new AutoUpdater(std::move(settings), signing, std::move(packages), http));
}

bool AutoUpdater::isAllowedDownloadURL(const std::string& url) {
  auto u = parseURL(url);
  if (!u) return false;
  if (u->scheme == "https") return true;
  return u->scheme == "http" && (u->host == "127.0.0.1" || u->host == "::1");
}

void AutoUpdater::start() {
  BRIM_ASSERT_MAIN();
  started_ = true;
  // With no minimum version, any qualifying copy newer than this one will do. Once one is started
  // this process is about to quit, so neither a check nor a timer is set up.
  if (handOffToNewerCopy(std::nullopt)) return;
  checkForUpdates();
  timer_.cancel();
  timer_ = MainQueue::main().every(kCheckInterval, [weak = weak_.get()] {
    if (auto* self = weak.get()) self->checkForUpdates();
  });
}

void AutoUpdater::checkForUpdates() {
  BRIM_ASSERT_MAIN();
  auto endpoint = parseURL(settings_.releasesURL);
  if (!endpoint || (endpoint->scheme != "https" && endpoint->scheme != "http")) return;
  HttpRequest request;
  request.url = settings_.releasesURL;
  request.timeout = kQuietLimit;
  request.progressBytes = kCheckProgressBytes;
  request.totalTime = kCheckTimeLimit;
  request.maxBodyBytes = kMaxCheckBytes;
  request.headers = {{"Accept", "application/vnd.github+json"}, {"User-Agent", "Brimlet Updater"}};
  // Each path that still finds the updater alive must lower this exactly once, or checking() stays
  // true: here on a failed response, otherwise in the final main-queue step, even when parsing
  // found nothing.
  ++checksInFlight_;
  // Checks are not serialised: each applies its own result when it ends.
  http_.send(std::move(request), [weak = weak_.get()](HttpResponse response) {
    auto* self = weak.get();
    if (!self) return;
    if (response.error != HttpError::none || response.status != 200 || response.body.empty()) {
      --self->checksInFlight_;
      return;
    }
    // The job takes its own copies of what it needs and only passes the weak pointer along,
    // because the updater may be destroyed on the main thread while it runs.
    WorkQueue::named("vey.updater").async([weak, body = std::move(response.body), packages = self->packages_,
                                           executable = self->settings_.executablePath] {
      auto release = parseRelease(body);
      // The package database is read here, and only when there is something
      // to install.
      bool packaged = release && isNewer(release->version, kCurrentVersion) && packages &&
                      packages->owner(executable).has_value();
      // Through the main queue installed when the answer is read: the one
      // the check began on may be gone by then (a test's).
      MainQueue::main().post([weak, release = std::move(release), packaged] {
        auto* self = weak.get();
        if (!self) return;
        --self->checksInFlight_;
        if (!release || !isNewer(release->version, kCurrentVersion)) return;
        // An installed copy at least as new as the release saves a download, so it is tried before
        // ownership is considered or an update offered.
        if (self->handOffToNewerCopy(release->version)) return;
        if (self->leftToOthers(release->version, ownerOf(self->settings_.executablePath, packaged))) return;
        // Set in the same turn as the URL: the install checks the unpacked bundle against this
        // version, so the two must describe one release.
        self->updateAvailable = release->version;
        self->downloadUrl_ = release->downloadUrl;
      });
    });
  });
}

// Takes the first copy in settings order that passes every test, not the newest. A copy that fails
// any step, including the launch, is passed over for the next.
bool AutoUpdater::handOffToNewerCopy(const std::optional<std::string>& atLeast) {
  BRIM_ASSERT_MAIN();
  auto ownBundle = Bundle::bundleOf(settings_.executablePath);
  std::string own =
      resolved(ownBundle ? *ownBundle : std::filesystem::path(settings_.executablePath).parent_path().string());
  for (const auto& copy : settings_.installedCopies) {
    // Both sides have their links resolved, so a link to the running bundle is not taken for
    // another copy.
    if (resolved(copy) == own) continue;
    auto info = Bundle::read(copy);
    if (!info || info->identifier != settings_.identifier || !info->version) continue;
    if (!isNewer(*info->version, kCurrentVersion)) continue;
    // Running 1.0.17 with release 1.0.19 out, an installed 1.0.18 is skipped here, so the release
    // itself can be offered.
    if (atLeast && isNewer(*atLeast, *info->version)) continue;
    // Only a build of this program from the same signer is started.
    if (!ownBundle || !signing_.satisfiesRequirement(copy, *ownBundle, settings_.identifier)) continue;
    // After "-c" and the script, bash assigns the next arguments to $0 and $1: the copy's path,
    // then the process id to wait for. Quitting is requested only once this launch has succeeded.
    if (!DetachedProcess::start({"/bin/bash", "-c", kHandOffScript, copy, std::to_string(settings_.processId)}))
      continue;
    requestTerminate();
    return true;
  }
  return false;
}

// Posted, not called directly, so the caller finishes its own work before the program ends.
// Nothing happens when no terminate handler is set.
void AutoUpdater::requestTerminate() {
  MainQueue::main().post([weak = weak_.get()] {
    if (auto* self = weak.get(); self && self->terminate) self->terminate();
  });
}

// Parts compare as numbers, so 1.0.17 is newer than 1.0.9. "1.1" and "1.1.0" are equal and neither
// is newer; prepare() relies on this, testing both directions to establish equality.
bool AutoUpdater::isNewer(std::string_view a, std::string_view than) {
  auto pa = versionParts(a), pb = versionParts(than);
  std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t x = i < pa.size() ? pa[i] : 0;
    std::int64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace brim

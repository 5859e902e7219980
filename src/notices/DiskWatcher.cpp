/*
 * Turns mounts and unmounts of external volumes under the configured roots into disk notices.
 * describe filters and names a volume; start and announce record the result in known_, because a
 * removal is worded from that record and not by asking again. An unmount request stamps
 * requested_, which the later unmount uses up to tell an ejected disk from a pulled one. recent_
 * and recentGone_ hold one stamp per device, and each event clears the opposite one, so a real
 * replug is reported at once.
 */
#include "notices/DiskWatcher.h"

#include "base/Format.h"
#include "base/Text.h"
#include "base/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace brim {


namespace {

// ASCII needles only: enough for the model names we look for.
bool containsIgnoringCase(std::string_view hay, std::string_view needle) {
  return asciiLower(hay).find(asciiLower(needle)) != std::string::npos;
}

// The first match wins, so a removable solid-state disk is an ssd, while a removable rotational
// one is a usbStick.
DiskKind classify(const DiskDescription& d) {
  if (d.protocol == "Secure Digital" || d.bundle.starts_with("SD") || containsIgnoringCase(d.model, "SD Card") ||
      containsIgnoringCase(d.model, "SDXC"))
    return DiskKind::sdCard;
  if (d.medium && *d.medium == "Solid State") return DiskKind::ssd;
  if (d.removable) return DiskKind::usbStick;
  if (d.medium && *d.medium == "Rotational") return DiskKind::hdd;
  return DiskKind::external;
}

std::string removalText(DiskKind kind, bool properly) {
  std::string text = label(kind);
  if (properly)
    return text + " " + past(kind, "éjecté") + " · tu peux " + (feminine(kind) ? "la" : "le") + " retirer";
  return text + " " + past(kind, "retiré") + " sans être " + past(kind, "éjecté");
}

}  // namespace

DiskWatcher::DiskWatcher(Volumes& volumes, std::vector<std::string> mountRoots)
    : volumes_(volumes), mountRoots_(std::move(mountRoots)) {
  for (auto& root : mountRoots_)
    if (root.empty() || root.back() != '/') root += '/';
}

DiskWatcher::~DiskWatcher() = default;

std::vector<std::string> DiskWatcher::mountRootsSetting(const UserDefaults& settings) {
  auto roots = settings.stringArray(kMountRootsKey);
  if (!roots || roots->empty()) return defaultMountRoots();
  return *roots;
}

std::optional<std::string> DiskWatcher::pathOf(const std::string& url) {
  std::optional<std::string> decoded = pathFromFileURL(url);
  if (!decoded) return std::nullopt;
  std::string path = std::move(*decoded);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string DiskWatcher::fileURL(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // Escapes byte by byte: a space becomes %20 and the two UTF-8 bytes of é become %C3%A9. The
  // unsigned char keeps the shifted value from being a negative index into hex.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string DiskWatcher::size(std::int64_t bytes) {
  static const char* units[] = {"octets", "Ko", "Mo", "Go", "To"};
  double value = double(bytes);
  int unit = 0;
  // Decimal steps, stopping at To: 1500000 bytes becomes 1.5 with Mo. Amounts below 10 may keep
  // one decimal, larger ones none.
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  std::string number = formatNumber(value, 0, value < 10 ? 1 : 0, Grouping::off, "fr_FR");
  if (number.empty()) number = std::to_string(std::int64_t(std::trunc(value)));
  return number + " " + units[unit];
}

bool DiskWatcher::devicePresent(const std::string& device) const {
  if (!device.starts_with(Volumes::kDevicePrefix)) return false;
  return volumes_.devicePresent(device);
}

std::optional<DiskWatcher::Info> DiskWatcher::describe(const std::string& volumeURL) const {
  auto path = pathOf(volumeURL);
  if (!path) return std::nullopt;
  // The added slash makes the test go by whole folder names: /media/KEY passes under /media/,
  // while /mediaX/KEY and /media itself do not.
  bool underRoot = std::any_of(mountRoots_.begin(), mountRoots_.end(),
                               [&](const std::string& root) { return (*path + "/").starts_with(root) && *path + "/" != root; });
  if (!underRoot) return std::nullopt;
  auto d = volumes_.describe(*path);
  if (!d) return std::nullopt;
  if (d->internal || d->network) return std::nullopt;
  if (!allowImages_ && (d->protocol == "Virtual Interface" || containsIgnoringCase(d->model, "Disk Image") ||
                       d->mediaPath.find("IOHDIX") != std::string::npos))
    return std::nullopt;

  Info info;
  info.kind = classify(*d);
  info.name = d->volumeName;
  if (info.name.empty()) info.name = path->substr(path->find_last_of('/') + 1);
  info.detail = label(info.kind);
  if (auto cap = volumes_.capacity(*path); cap && cap->total && *cap->total > 0) {
    if (!cap->available)
      info.detail += " · " + size(*cap->total);
    else
      info.detail += " · " + size(*cap->available) + " libres sur " + size(*cap->total);
  }
  // Without a device path the volume path stands in as the key of the repeat windows.
  info.device = d->devicePath.empty() ? *path : d->devicePath;
  return info;
}

void DiskWatcher::start() {
  BRIM_ASSERT_MAIN();
  if (started_) return;
  started_ = true;
  // A disk mounted before the start needs an entry here, or its removal would be ignored. Where
  // describe succeeds, pathOf has a value for the same URL.
  for (const auto& url : volumes_.mountedVolumes())
    if (auto info = describe(url)) known_[*pathOf(url)] = *info;
  // Raw `this` below: the subscription lives in observer_ and ends with the watcher.
  Volumes::Handlers h;
  h.mounted = [this](const std::string& url) { announce(url); };
  h.willUnmount = [this](const std::string& url) {
    if (auto path = pathOf(url)) requested_[*path] = MainQueue::main().now();
  };
  h.unmounted = [this](const std::string& url) { removed(url); };
  observer_ = volumes_.observe(std::move(h));
}

void DiskWatcher::announce(const std::string& volumeURL) {
  BRIM_ASSERT_MAIN();
  auto info = describe(volumeURL);
  if (!info) return;
  // Refreshed even when the notice below is held back, since removed needs it.
  known_[*pathOf(volumeURL)] = *info;
  recentGone_.erase(info->device);
  Seconds now = MainQueue::main().now();
  std::erase_if(recent_, [&](const auto& e) { return (now - e.second).count() >= kRepeatWindow; });
  if (recent_.contains(info->device)) return;
  recent_[info->device] = now;
  if (onDisk)
    onDisk(VeyNotif(VeyNotif::Source::disk, info->name, info->detail, std::nullopt, 1, info->kind, volumeURL, false));
}

void DiskWatcher::removed(const std::string& volumeURL) {
  BRIM_ASSERT_MAIN();
  auto path = pathOf(volumeURL);
  if (!path) return;
  // Volumes that describe turned away were not recorded and end here, as does a second unmount
  // report for the same path.
  auto it = known_.find(*path);
  if (it == known_.end()) return;
  Info info = it->second;
  known_.erase(it);
  Seconds now = MainQueue::main().now();
  bool ejected = false;
  // The request is used up whatever its age: one 5 s old counts as an ejection, one 130 s old does
  // not.
  if (auto r = requested_.find(*path); r != requested_.end()) {
    ejected = (now - r->second).count() < kEjectValidity;
    requested_.erase(r);
  }
  // Called even when the removal notice is held back as a repeat.
  if (onGone) onGone(volumeURL);
  recent_.erase(info.device);
  std::erase_if(recentGone_, [&](const auto& e) { return (now - e.second).count() >= kRepeatWindow; });
  if (recentGone_.contains(info.device)) return;
  recentGone_[info.device] = now;
  MainQueue::main()
      .after(Seconds(kRemovalDelay),
             weakly(weak_, [info, ejected](DiskWatcher& w) {
               // A device still present after the delay was unmounted but not pulled out, which
               // counts as ejected too.
               bool properly = ejected || w.devicePresent(info.device);
               if (w.onDisk)
                 w.onDisk(VeyNotif(VeyNotif::Source::disk, info.name, removalText(info.kind, properly), std::nullopt,
                                   1, info.kind, std::nullopt, true));
             }))
      .detach();
}

}  // namespace brim

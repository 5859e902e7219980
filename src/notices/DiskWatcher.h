#pragma once
// Plugged-in and removed external disks become notices: a mount notice with
// the volume's name, its kind and free space, and 0.6 s after a removal a
// notice saying whether the disk was ejected first. Within 10 s a device
// raises a second mount (or removal) notice only when the opposite event came
// between.
//
// Main thread only.
#include "notices/VeyNotif.h"
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "platform/Volumes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class UserDefaults;

class DiskWatcher {
 public:
  static constexpr double kRepeatWindow = 10.0;
  static constexpr double kRemovalDelay = 0.6;
  static constexpr double kEjectValidity = 120.0;
  static constexpr const char* kMountRootsKey = "vey.disks.mountRoots";

  struct Info {
    std::string name;
    std::string detail;
    DiskKind kind;
    std::string device;
    bool operator==(const Info&) const = default;
  };

  // `mountRoots`: the folders under which external volumes are mounted.
  DiskWatcher(Volumes& volumes, std::vector<std::string> mountRoots = defaultMountRoots());
  ~DiskWatcher();
  DiskWatcher(const DiskWatcher&) = delete;
  DiskWatcher& operator=(const DiskWatcher&) = delete;

  std::function<void(const VeyNotif&)> onDisk;
  std::function<void(const std::string& volumeURL)> onGone;

  // Records the volumes mounted now, silently, and follows mounts and
  // unmounts. Called once.
  void start();
  bool started() const { return started_; }
  // A volume was mounted (or the demo names one).
  void announce(const std::string& volumeURL);
  // A volume went away.
  void removed(const std::string& volumeURL);

  // None when the volume raises nothing.
  std::optional<Info> describe(const std::string& volumeURL) const;
  bool devicePresent(const std::string& device) const;
  // The French free-space text of one amount ("31 Go").
  static std::string size(std::int64_t bytes);

  static std::vector<std::string> defaultMountRoots() { return {"/media/", "/run/media/"}; }
  // The setting, else the defaults.
  static std::vector<std::string> mountRootsSetting(const UserDefaults& settings);

  // Lets disk images through (the demo switch).
  void setAllowImages(bool allow) { allowImages_ = allow; }
  bool allowsImages() const { return allowImages_; }

  // The path of a file URL, none for anything else.
  static std::optional<std::string> pathOf(const std::string& url);
  static std::string fileURL(const std::string& path);

 private:
  Volumes& volumes_;
  std::vector<std::string> mountRoots_;
  bool started_ = false;
  bool allowImages_ = false;
  Subscription observer_;
  std::map<std::string, Seconds> recent_;      // device → mount stamp
  std::map<std::string, Seconds> recentGone_;  // device → removal stamp
  std::map<std::string, Info> known_;          // volume path → description
  std::map<std::string, Seconds> requested_;   // volume path → eject stamp
  WeakPtrFactory<DiskWatcher> weak_{this};  // last member
};

}  // namespace brim

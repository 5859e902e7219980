#pragma once
// Mounted volumes and the disks behind them: the list, the mount and unmount
// events, what the system says of a volume's disk, its capacities and
// whether its device is still attached.
//
// Volumes are named by file URLs ("file:///media/léa/CLE%20USB"), as the
// events carry them. Main thread only: the handlers run on the main thread.
#include "base/Published.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

// The description of a volume's disk, in the terms the classification uses.
struct DiskDescription {
  std::string volumeName;  // the file system's label; may be empty
  std::string protocol;    // the connection: "USB", "Secure Digital", "SATA", "Virtual Interface" (a disk image)…
  std::string model;       // the drive's vendor and model
  std::string mediaPath;   // the block device ("/dev/sdb1")
  std::string bundle;      // the media icon's bundle name, when the system gives one
  std::string devicePath;  // the drive (kDevicePrefix…); empty when unknown
  bool internal = false;
  bool network = false;
  bool removable = false;
  std::optional<std::string> medium;  // "Solid State" or "Rotational", when the drive says
  bool operator==(const DiskDescription&) const = default;
};

struct VolumeCapacity {
  std::optional<std::int64_t> total;
  std::optional<std::int64_t> available;
};

class Volumes {
 public:
  // Device paths name drives under this prefix.
  static constexpr const char* kDevicePrefix = "/org/freedesktop/UDisks2/drives/";

  struct Handlers {
    std::function<void(const std::string& url)> mounted;
    std::function<void(const std::string& url)> willUnmount;  // an eject or unmount was asked for
    std::function<void(const std::string& url)> unmounted;
  };

  virtual ~Volumes() = default;
  // The volumes mounted now, hidden ones skipped.
  virtual std::vector<std::string> mountedVolumes() const = 0;
  // None when the volume's disk or its description cannot be had.
  virtual std::optional<DiskDescription> describe(const std::string& path) const = 0;
  // None when the volume cannot be asked.
  virtual std::optional<VolumeCapacity> capacity(const std::string& path) const = 0;
  // True while the drive with that device path is attached.
  virtual bool devicePresent(const std::string& devicePath) const = 0;
  virtual Subscription observe(Handlers handlers) = 0;
};

// Test double: volumes, descriptions and devices set by the test, which also
// fires the events.
class FakeVolumes final : public Volumes {
 public:
  std::vector<std::string> mounted;
  std::map<std::string, DiskDescription> descriptions;  // by path
  std::map<std::string, VolumeCapacity> capacities;     // by path
  std::vector<std::string> attached;                    // device paths

  std::vector<std::string> mountedVolumes() const override { return mounted; }
  std::optional<DiskDescription> describe(const std::string& path) const override {
    auto it = descriptions.find(path);
    if (it == descriptions.end()) return std::nullopt;
    return it->second;
  }
  std::optional<VolumeCapacity> capacity(const std::string& path) const override {
    auto it = capacities.find(path);
    if (it == capacities.end()) return std::nullopt;
    return it->second;
  }
  bool devicePresent(const std::string& devicePath) const override {
    for (auto& d : attached)
      if (d == devicePath) return true;
    return false;
  }
  Subscription observe(Handlers handlers) override {
    handlers_ = std::move(handlers);
    return events_.connect([this](int kind, const std::string& url) {
      auto& fn = kind == 0 ? handlers_.mounted : kind == 1 ? handlers_.willUnmount : handlers_.unmounted;
      if (fn) fn(url);
    });
  }
  void mount(const std::string& url) { events_.emit(0, url); }
  void willUnmount(const std::string& url) { events_.emit(1, url); }
  void unmount(const std::string& url) { events_.emit(2, url); }

 private:
  Handlers handlers_;
  Signal<int, std::string> events_;
};

}  // namespace brim

#pragma once
// Volumes on Linux: the list and the events from GIO's volume monitor, the
// disk behind a mount point from the mount table, and its description from
// UDisks2 on the system bus.
//
// Main thread only.
#include "platform/Volumes.h"

#include <map>
#include <memory>

namespace brim {

class LinuxVolumes final : public Volumes {
 public:
  // What UDisks2 says of a block device and of its drive.
  struct UDisksBlock {
    std::string device;  // "/dev/sdb1"
    std::string idLabel;
    std::string drive;  // the drive's object path, "/" when none
    bool hintSystem = false;
    bool loop = false;  // backed by a file: a disk image
  };
  struct UDisksDrive {
    std::string vendor, model, connectionBus, media;
    bool mediaRemovable = false;
    std::int32_t rotationRate = -1;
  };
  // A mount point's entry in the mount table.
  struct MountEntry {
    std::string mountPoint, fsType, source;
  };

  LinuxVolumes();
  ~LinuxVolumes() override;

  std::vector<std::string> mountedVolumes() const override;
  std::optional<DiskDescription> describe(const std::string& path) const override;
  std::optional<VolumeCapacity> capacity(const std::string& path) const override;
  bool devicePresent(const std::string& devicePath) const override;
  Subscription observe(Handlers handlers) override;

  static DiskDescription descriptionOf(const UDisksBlock& block, const std::optional<UDisksDrive>& drive);
  // The entry of a mount point in a /proc/self/mountinfo text (the last one
  // mounted there wins).
  static std::optional<MountEntry> mountEntry(const std::string& mountinfo, const std::string& mountPoint);
  static bool networkFileSystem(const std::string& fsType);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brim

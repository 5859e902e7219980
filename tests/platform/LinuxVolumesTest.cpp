/*
 * Checks how volumes are described, mostly without any real disk. The description and mount table
 * tests feed literal UDisks values and a literal table to static functions, so they give the same
 * result on any machine. Only the capacity test builds a LinuxVolumes and asks the running system,
 * and it therefore checks relations between numbers rather than exact sizes.
 */
#include "platform/LinuxVolumes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace brim {
namespace {

using Block = LinuxVolumes::UDisksBlock;
using Drive = LinuxVolumes::UDisksDrive;

const std::string kDrive = "/org/freedesktop/UDisks2/drives/SanDisk_Ultra_123";

TEST(LinuxVolumes, DescriptionFromUDisks) {
  struct Case {
    const char* name;
    Block block;
    std::optional<Drive> drive;
    DiskDescription expected;
  };
  // Builds an expected description from the fields the removable cases share, then lets the case
  // fill in the rest. A field that the edit leaves alone is expected to keep its default.
  auto desc = [](auto edit) {
    DiskDescription d;
    d.volumeName = "CLE";
    d.mediaPath = "/dev/sdb1";
    d.devicePath = kDrive;
    edit(d);
    return d;
  };
  const Block usbBlock{"/dev/sdb1", "CLE", kDrive, false, false};
  // The kind of media decides before the bus: flash_sdxc behind a usb reader is Secure Digital,
  // while thumb on usb is USB. The last number of a drive is its rotation rate, where -1 gives no
  // medium, 0 gives Solid State and 5400 gives Rotational. Vendor and model are joined by a space,
  // and an empty vendor leaves none in front, as in Expansion.
  const std::vector<Case> cases = {
      {"usb stick", usbBlock, Drive{"SanDisk", "Ultra", "usb", "thumb", true, -1},
       desc([](DiskDescription& d) {
         d.protocol = "USB";
         d.model = "SanDisk Ultra";
         d.removable = true;
       })},
      {"usb ssd", usbBlock, Drive{"Samsung", "T7", "usb", "", false, 0},
       desc([](DiskDescription& d) {
         d.protocol = "USB";
         d.model = "Samsung T7";
         d.medium = "Solid State";
       })},
      {"usb hdd", usbBlock, Drive{"", "Expansion", "usb", "", false, 5400},
       desc([](DiskDescription& d) {
         d.protocol = "USB";
         d.model = "Expansion";
         d.medium = "Rotational";
       })},
      {"sd slot", usbBlock, Drive{"", "SD", "sdio", "flash_sd", true, -1},
       desc([](DiskDescription& d) {
         d.protocol = "Secure Digital";
         d.model = "SD";
         d.removable = true;
       })},
      {"sd in a usb reader", usbBlock, Drive{"Generic", "Reader", "usb", "flash_sdxc", true, -1},
       desc([](DiskDescription& d) {
         d.protocol = "Secure Digital";
         d.model = "Generic Reader";
         d.removable = true;
       })},
      {"system disk", Block{"/dev/nvme0n1p2", "", "/org/freedesktop/UDisks2/drives/X", true, false}, std::nullopt,
       [] {
         DiskDescription d;
         d.mediaPath = "/dev/nvme0n1p2";
         d.devicePath = "/org/freedesktop/UDisks2/drives/X";
         d.internal = true;
         return d;
       }()},
      {"disk image", Block{"/dev/loop3", "IMG", "/", false, true}, std::nullopt,
       [] {
         // UDisks uses the path / for a block that has no drive, so devicePath is expected to stay
         // empty here.
         DiskDescription d;
         d.volumeName = "IMG";
         d.mediaPath = "/dev/loop3";
         d.protocol = "Virtual Interface";
         return d;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinuxVolumes::descriptionOf(c.block, c.drive), c.expected);
  }
}

TEST(LinuxVolumes, MountTableEntries) {
  // The kernel writes special bytes in octal, so \303\251 is é and \040 is a space. The number of
  // fields before the lone hyphen varies (shared:52 master:3 against shared:51), so the type and
  // source can only be found by that separator. The last line has no separator and must not
  // disturb the lookups.
  const std::string table =
      "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
      "90 22 8:17 / /media/l\\303\\251a/CLE\\040USB rw,nosuid shared:50 - vfat /dev/sdb1 rw,uid=1000\n"
      "91 22 0:60 / /media/léa/NAS rw shared:51 - cifs //nas/share rw\n"
      "92 22 0:61 / /media/léa/opt rw shared:52 master:3 - ext4 /dev/sdc1 rw\n"
      "93 22 0:62 / /media/léa/opt rw shared:53 - btrfs /dev/sdd1 rw\n"
      "garbage line\n";
  struct Case {
    const char* mountPoint;
    std::optional<std::pair<std::string, std::string>> fsAndSource;
  };
  // Mount points are looked up in their unescaped form. Two lines name /media/léa/opt, and the
  // later one is expected because it covers the earlier mount.
  const Case cases[] = {
      {"/media/léa/CLE USB", std::pair<std::string, std::string>{"vfat", "/dev/sdb1"}},
      {"/media/léa/NAS", std::pair<std::string, std::string>{"cifs", "//nas/share"}},
      {"/media/léa/opt", std::pair<std::string, std::string>{"btrfs", "/dev/sdd1"}},  // mounted over
      {"/media/léa/none", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mountPoint);
    auto e = LinuxVolumes::mountEntry(table, c.mountPoint);
    ASSERT_EQ(e.has_value(), c.fsAndSource.has_value());
    // The assertion above made both sides agree, so an absent entry was expected and there is
    // nothing left to compare.
    if (!e) continue;
    EXPECT_EQ(e->fsType, c.fsAndSource->first);
    EXPECT_EQ(e->source, c.fsAndSource->second);
  }
  EXPECT_TRUE(LinuxVolumes::networkFileSystem("cifs"));
  EXPECT_TRUE(LinuxVolumes::networkFileSystem("fuse.sshfs"));
  EXPECT_FALSE(LinuxVolumes::networkFileSystem("vfat"));
}

TEST(LinuxVolumes, CapacityOfARealFolder) {
  LinuxVolumes volumes;
  auto dir = std::filesystem::temp_directory_path();
  auto cap = volumes.capacity(dir.string());
  ASSERT_TRUE(cap.has_value());
  // Both numbers are optional in themselves, so they are checked before being dereferenced below.
  ASSERT_TRUE(cap->total && cap->available);
  EXPECT_GT(*cap->total, 0);
  EXPECT_LE(*cap->available, *cap->total);
  EXPECT_FALSE(volumes.capacity("/no/such/folder/here").has_value());
  // A folder that is not a mount point has no disk to describe.
  EXPECT_FALSE(volumes.describe(dir.string() + "/not-a-mount").has_value());
}

}  // namespace
}  // namespace brim

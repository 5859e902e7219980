#pragma once
#include <string>

namespace brim {

// The kind of an external disk, carried by a disk notice.
enum class DiskKind { usbStick, sdCard, ssd, hdd, external };

// The symbol image name shown for a kind.
inline const char* symbol(DiskKind k) {
  switch (k) {
    case DiskKind::usbStick: return "mediastick";
    case DiskKind::sdCard: return "sdcard.fill";
    case DiskKind::ssd: return "bolt.horizontal.fill";
    case DiskKind::hdd:
    case DiskKind::external: return "externaldrive.fill";
  }
  return "externaldrive.fill";
}

}  // namespace brim

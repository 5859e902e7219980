#pragma once
#include <string>
#include <string_view>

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

// The French name of a kind, the start of every disk notice's body.
inline const char* label(DiskKind k) {
  switch (k) {
    case DiskKind::usbStick: return "Clé USB";
    case DiskKind::sdCard: return "Carte SD";
    case DiskKind::ssd: return "SSD externe";
    case DiskKind::hdd: return "Disque dur externe";
    case DiskKind::external: return "Disque externe";
  }
  return "Disque externe";
}

// The grammatical gender of the label.
inline bool feminine(DiskKind k) { return k == DiskKind::usbStick || k == DiskKind::sdCard; }

// A past participle agreed with the label ("retiré" → "retirée" for a stick).
inline std::string past(DiskKind k, std::string_view participle) {
  std::string s(participle);
  if (feminine(k)) s += 'e';
  return s;
}

}  // namespace brim

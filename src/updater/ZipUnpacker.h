#pragma once
// Unpacks a downloaded ZIP archive into a folder, refusing archives that
// would write or point outside it, or write more than a few bounds allow.
// Any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace brim {

class ZipUnpacker {
 public:
  // What an archive may write, sized from a release of this program (a
  // bundle of about 8 MB in 7 files and 4 folders, 4 names deep) with a wide
  // margin. Bytes are counted as they are inflated; a size the archive
  // declares can only stop it sooner, never let more in. Inodes are every
  // file, folder and link made, the folders an entry's path makes on its way
  // included: a small archive of nested names makes many of them.
  struct Limits {
    std::uint64_t maxBytes = std::uint64_t{128} << 20;  // all files together
    std::size_t maxEntries = 1'000;
    std::size_t maxInodes = 1'000;
    std::size_t maxDepth = 16;     // names in an entry's path
    std::uint64_t maxRatio = 100;  // bytes written per byte of archive
  };

  // Unpacks every entry of the archive into folder (which must exist). The
  // whole archive is refused (false) when an entry has an absolute path or a
  // ".." component, is neither a file, a folder nor a link, or is a link that
  // leads out of the folder, and at the first block or entry past a limit
  // (an entry past the entry, inode or depth bound makes nothing); what was
  // unpacked before is left for the caller to remove with the folder.
  // Whatever modes the archive gives and whatever the umask, every folder
  // made and every file its owner may run gets 0755, every other file 0644.
  static bool unpack(const std::string& archivePath, const std::string& folder, const Limits& limits);
  static bool unpack(const std::string& archivePath, const std::string& folder) {
    return unpack(archivePath, folder, Limits{});
  }
};

}  // namespace brim

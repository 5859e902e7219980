#pragma once
// Unpacks a downloaded ZIP archive into a folder, refusing archives that
// would write or point outside it. Any thread.
#include <string>

namespace brim {

class ZipUnpacker {
 public:
  // Unpacks every entry of the archive into folder (which must exist). The
  // whole archive is refused (false) when an entry has an absolute path or a
  // ".." component, is neither a file, a folder nor a link, or is a link that
  // leads out of the folder; what was unpacked before is left for the
  // caller to remove with the folder.
  static bool unpack(const std::string& archivePath, const std::string& folder);
};

}  // namespace brim

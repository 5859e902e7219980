#pragma once
// Removing a folder we made and everything in it, however deep or wide, with
// a few file descriptors at most: the walk holds one open folder at a time
// (the names still to remove are kept in memory instead), and climbs back
// through "..", so neither the depth nor the length of a path matters.
// Links are removed, never followed. A folder whose mode forbids reading it
// is opened to its owner first.
//
// Blocks on the file system; any thread. Meant for folders of our own
// (nothing else writes into them while they are removed).
#include <string>

namespace brim {

// Removes path (a file, a link or a folder with all it holds). True when
// nothing is left at path; false when something could not be removed, the
// rest being removed all the same.
bool removeTree(const std::string& path);

}  // namespace brim

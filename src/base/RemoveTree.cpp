#include "base/RemoveTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace brim {
namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder entry, opened to its owner when its mode keeps us out.
int openFolder(int parent, const char* name) {
  int fd = ::openat(parent, name, kOpenFolder);
  if (fd < 0 && errno == EACCES && ::fchmodat(parent, name, 0700, 0) == 0) fd = ::openat(parent, name, kOpenFolder);
  return fd;
}

// The names in an open folder, read through a descriptor of their own. The
// folder is opened to its owner first, so that its entries can go.
bool listNames(int folder, std::vector<std::string>& names) {
  struct stat st {};
  if (::fstat(folder, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(folder, S_IRWXU);
  int fd = ::dup(folder);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  ::rewinddir(dir);
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  return true;
}

struct Level {
  std::string name;                // in the folder above
  std::vector<std::string> names;  // still to remove here
};

}  // namespace

bool removeTree(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  int current = ::open(path.c_str(), kOpenFolder);
  if (current < 0 && errno == EACCES && ::chmod(path.c_str(), 0700) == 0) current = ::open(path.c_str(), kOpenFolder);
  if (current < 0) return false;
  std::vector<Level> levels(1);
  bool complete = listNames(current, levels.back().names);
  while (true) {
    Level& level = levels.back();
    if (level.names.empty()) {
      if (levels.size() == 1) break;
      int parent = ::openat(current, "..", kOpenFolder);
      ::close(current);
      if (parent < 0) return false;
      current = parent;
      if (::unlinkat(current, level.name.c_str(), AT_REMOVEDIR) != 0) complete = false;
      levels.pop_back();
      continue;
    }
    std::string name = std::move(level.names.back());
    level.names.pop_back();
    if (::unlinkat(current, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) {
      complete = false;
      continue;
    }
    int child = openFolder(current, name.c_str());
    if (child < 0) {
      complete = false;
      continue;
    }
    ::close(current);
    current = child;
    Level next{std::move(name), {}};
    complete = listNames(current, next.names) && complete;
    levels.push_back(std::move(next));
  }
  ::close(current);
  return ::rmdir(path.c_str()) == 0 && complete;
}

}  // namespace brim

/*
 * Finds the package that owns a file by scanning the ".list" files in dpkg's info folder, which
 * name one path per line. The path is looked up under its merged-/usr names too, and the first
 * list with a match decides. No index is kept, so a path without an owner costs a read of all the
 * lists.
 */
#include "platform/PackageDatabase.h"

#include <dirent.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace brim {
namespace {

// The names a merged /usr gives one file: "/usr/lib/x" is also "/lib/x".
std::vector<std::string> aliases(const std::string& path) {
  std::vector<std::string> out{path};
  // The closing slash keeps "/usr/libexec/x" from counting as "/usr/lib/". Dropping four
  // characters turns "/usr/bin/ls" into "/bin/ls".
  for (std::string_view dir : {"/usr/bin/", "/usr/sbin/", "/usr/lib/", "/usr/lib32/", "/usr/lib64/", "/usr/libx32/"})
    if (path.compare(0, dir.size(), dir) == 0) out.push_back(path.substr(4));
  return out;
}

// Whether text holds line as one whole line.
bool hasLine(std::string_view text, std::string_view line) {
  // A hit inside a longer line is passed over: "/bin/ls" also occurs in "/usr/bin/ls" and
  // "/bin/lsblk".
  for (auto at = text.find(line); at != std::string_view::npos; at = text.find(line, at + 1)) {
    auto end = at + line.size();
    if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n')) return true;
  }
  return false;
}

struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::optional<std::string> DpkgPackageDatabase::owner(const std::string& path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  const auto names = aliases(path);
  const std::string info = adminDir_ + "/info";
  std::unique_ptr<DIR, CloseDir> dir(::opendir(info.c_str()));
  if (!dir) return std::nullopt;
  constexpr std::string_view kList = ".list";
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view file = e->d_name;
    // A file called just ".list" is skipped too, as it would leave an empty package name.
    if (file.size() <= kList.size() || file.substr(file.size() - kList.size()) != kList) continue;
    std::ifstream in(info + "/" + std::string(file), std::ios::binary);
    if (!in) continue;
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = std::move(all).str();
    for (const auto& name : names) {
      if (!hasLine(text, name)) continue;
      // "libfoo1:amd64.list" is the package "libfoo1".
      std::string_view package = file.substr(0, file.size() - kList.size());
      return std::string(package.substr(0, package.find(':')));
    }
  }
  return std::nullopt;
}

}  // namespace brim

#include "updater/ZipUnpacker.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace brim {
namespace {

namespace fs = std::filesystem;

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// A relative path with no ".." component, split at '/'.
bool splitSafe(std::string_view path, std::vector<std::string_view>& parts) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return !parts.empty();
}

// A link's target, read from the link's own folder, must stay inside the
// root (judged on the names; the unpacked links are checked again on disk).
bool linkStaysInside(const std::vector<std::string_view>& linkParts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  long depth = static_cast<long>(linkParts.size()) - 1;
  std::size_t start = 0;
  while (start <= target.size()) {
    auto slash = target.find('/', start);
    auto part = target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

bool isInside(const fs::path& p, const fs::path& root) {
  auto rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Where a link really ends on disk, following links in its target and
// dangling links too (which weakly_canonical alone would leave as they are).
std::optional<fs::path> linkEnd(fs::path link) {
  std::error_code ec;
  for (int hops = 0; hops < 40; ++hops) {
    auto target = fs::read_symlink(link, ec);
    if (ec) return std::nullopt;
    link = fs::weakly_canonical(link.parent_path() / target, ec);
    if (ec) return std::nullopt;
    if (!fs::is_symlink(fs::symlink_status(link, ec))) return link;
  }
  return std::nullopt;
}

// What the archive's modes and the umask leave is not what an install should
// have: folders and programs (their owner may run them, the one bit the
// signature covers) get 0755, other files 0644. Links keep their own.
bool normaliseMode(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  mode_t mode;
  if (S_ISDIR(st.st_mode))
    mode = 0755;
  else if (S_ISREG(st.st_mode))
    mode = (st.st_mode & S_IXUSR) ? 0755 : 0644;
  else
    return true;
  return (st.st_mode & 07777) == mode || ::chmod(path.c_str(), mode) == 0;
}

}  // namespace

bool ZipUnpacker::unpack(const std::string& archivePath, const std::string& folder, const Limits& limits) {
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return false;
  struct stat st {};
  if (::stat(archivePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The smaller of the two byte bounds.
  auto archiveBytes = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t ratio = std::max<std::uint64_t>(limits.maxRatio, 1);
  std::uint64_t allowed = limits.maxBytes;
  if (archiveBytes <= allowed / ratio) allowed = archiveBytes * ratio;

  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return false;
  archive_read_support_format_zip(in.get());
  // libarchive's own guards stay on behind ours: no writing through links.
  // (Entries are written at absolute paths under the folder, so its
  // absolute-path guard cannot be used; the names are checked above it.)
  archive_write_disk_set_options(out.get(),
                                 ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(in.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) return false;

  std::vector<fs::path> links;
  std::uint64_t written = 0;
  std::size_t entries = 0;
  archive_entry* entry = nullptr;
  int r;
  // Every path made so far, the folders an entry makes on its way included.
  std::set<std::string, std::less<>> made;
  while ((r = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
    if (++entries > limits.maxEntries) return false;
    const char* name = archive_entry_pathname(entry);
    std::vector<std::string_view> parts;
    if (!name || !splitSafe(name, parts)) return false;
    if (parts.size() > limits.maxDepth) return false;
    std::string path;
    for (auto p : parts) {
      if (!path.empty()) path += '/';
      path += p;
      if (made.insert(path).second && made.size() > limits.maxInodes) return false;
    }
    if (archive_entry_hardlink(entry)) return false;  // ZIP archives of bundles carry none
    auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !linkStaysInside(parts, target)) return false;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return false;
    }
    fs::path dest = root;
    for (auto p : parts) dest /= fs::path(std::string(p));
    archive_entry_set_pathname(entry, dest.c_str());
    if (type == AE_IFREG) {
      // A declared size over the bound stops here, before any byte; then the
      // size is dropped so that the disk writer never extends a file past
      // the bytes counted below.
      if (archive_entry_size_is_set(entry) &&
          (archive_entry_size(entry) < 0 || static_cast<std::uint64_t>(archive_entry_size(entry)) > allowed - written))
        return false;
      archive_entry_unset_size(entry);
    }
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return false;
    if (type == AE_IFREG) {
      const void* buf;
      size_t size;
      la_int64_t offset;
      int d;
      std::uint64_t entryBytes = 0;
      while ((d = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
        // Blocks follow each other: a jump would leave a hole the count misses.
        if (offset < 0 || static_cast<std::uint64_t>(offset) != entryBytes) return false;
        if (size > allowed - written) return false;
        written += size;
        entryBytes += size;
        if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK) return false;
      }
      if (d != ARCHIVE_EOF) return false;
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return false;
    if (type == AE_IFLNK) links.push_back(dest);
  }
  if (r != ARCHIVE_EOF || archive_write_close(out.get()) != ARCHIVE_OK) return false;

  // A link may lead out through another link; judge each where it really ends.
  for (auto& link : links) {
    auto end = linkEnd(link);
    if (!end || !isInside(*end, root)) return false;
  }
  // Parents come before their children in the set: each folder is opened up
  // before what it holds is reached.
  for (const auto& path : made)
    if (!normaliseMode(root / path)) return false;
  return true;
}

}  // namespace brim

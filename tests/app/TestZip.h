#pragma once
// Writes ZIP archives for the updater's tests, with any entry names, links
// included, as a hostile release could carry them.
#include "support/Scratch.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brim::test {

struct ZipEntry {
  std::string name;
  std::string data{};          // a file's bytes
  std::uint64_t zeros = 0;     // or this many zero bytes, never held in memory
  std::string linkTarget{};    // a symbolic link when set
  bool directory = false;
  int mode = 0644;
  int dirMode = 0755;          // a folder's
};

inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const auto& e : entries) {
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    if (!e.linkTarget.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.linkTarget.c_str());
      archive_entry_set_perm(entry, 0777);
    } else if (e.directory) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, e.dirMode);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.mode);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.zeros ? e.zeros : e.data.size()));
    }
    ok = archive_write_header(a, entry) == ARCHIVE_OK;
    if (ok && !e.directory && e.linkTarget.empty() && !e.data.empty())
      ok = archive_write_data(a, e.data.data(), e.data.size()) == static_cast<la_ssize_t>(e.data.size());
    static const std::string block(1 << 20, '\0');
    for (std::uint64_t left = e.zeros; ok && left > 0;) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      ok = archive_write_data(a, block.data(), n) == static_cast<la_ssize_t>(n);
      left -= n;
    }
    archive_entry_free(entry);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

// Makes every entry of an archive claim size bytes once inflated (local
// headers, data descriptors, central records), as a lying archive would; the
// compressed data stays as it was.
inline bool claimSize(const std::string& path, std::uint32_t size) {
  std::string bytes = readFile(path);
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  int found = 0;
  for (std::size_t i = 0; i + 28 <= bytes.size(); ++i) {
    if (bytes.compare(i, 4, "PK\x03\x04") == 0) put(i + 22), ++found;
    if (bytes.compare(i, 4, "PK\x07\x08") == 0) put(i + 12);
    if (bytes.compare(i, 4, "PK\x01\x02") == 0) put(i + 24);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return found > 0;
}

// The entries of a folder under a top-level name (a release's "Brimlet.app").
inline std::vector<ZipEntry> folderEntries(const std::string& folder, const std::string& topName) {
  namespace fs = std::filesystem;
  std::vector<ZipEntry> out{{.name = topName + "/", .directory = true}};
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = topName + "/" + it->path().lexically_relative(folder).generic_string();
    auto st = it->symlink_status();
    if (fs::is_symlink(st)) {
      out.push_back({.name = name, .linkTarget = fs::read_symlink(it->path()).string()});
    } else if (fs::is_directory(st)) {
      out.push_back({.name = name + "/", .directory = true});
    } else {
      out.push_back({.name = name,
                     .data = readFile(it->path().string()),
                     .mode = static_cast<int>(st.permissions()) & 0777});
    }
  }
  return out;
}

}  // namespace brim::test

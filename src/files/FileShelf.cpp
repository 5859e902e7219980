#include "files/FileShelf.h"

#include "base/UserDefaults.h"

#include <glib.h>

#include <algorithm>

namespace brim {

FileShelf::FileShelf(UserDefaults* store) : store_(store) {
  if (!store_) return;
  std::vector<std::string> urls;
  for (const auto& path : store_->stringArray(kKey).value_or(std::vector<std::string>{})) {
    if (!g_path_is_absolute(path.c_str()) || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
    if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
      urls.push_back(uri);
      g_free(uri);
    }
  }
  if (!urls.empty()) items = std::move(urls);
}

void FileShelf::add(const std::vector<std::string>& urls) {
  std::vector<std::string> files;
  for (const auto& u : urls)
    if (u.rfind("file://", 0) == 0 && std::find(files.begin(), files.end(), u) == files.end()) files.push_back(u);
  if (files.empty()) return;
  std::vector<std::string> next = files;
  for (const auto& old : *items)
    if (std::find(files.begin(), files.end(), old) == files.end()) next.push_back(old);
  if (next.size() > kCapacity) next.resize(kCapacity);
  items = std::move(next);
  if (files.size() == 1) selected = files.front();
  save();
}

void FileShelf::remove(const std::string& url) {
  auto next = *items;
  std::erase(next, url);
  if (next.size() != items->size()) items = std::move(next);
  if (selected.get() == url) selected = std::nullopt;
  save();
}

// The stored form is the files' paths (escapes decoded), so that the shelf
// names the same files whatever spelling of their URL came in. A URL of
// another machine's file has no path here and is not kept.
void FileShelf::save() {
  if (!store_) return;
  std::vector<std::string> paths;
  for (const auto& url : *items) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(url.c_str(), &host, nullptr);
    bool local = path && (!host || g_ascii_strcasecmp(host, "localhost") == 0);
    if (local) paths.push_back(path);
    g_free(path);
    g_free(host);
  }
  store_->set(kKey, paths);
}

}  // namespace brim

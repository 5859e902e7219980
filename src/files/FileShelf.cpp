#include "files/FileShelf.h"

#include "base/GlibHandles.h"
#include "base/Text.h"
#include "base/UserDefaults.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace brim {

namespace {

std::optional<std::string> urlOf(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  GCharPtr canonical(g_canonicalize_filename(path.c_str(), nullptr));
  GCharPtr url(g_filename_to_uri(canonical.get(), nullptr, nullptr));
  if (!url) return std::nullopt;
  return std::string(url.get());
}

}  // namespace

std::optional<std::string> FileShelf::standardFileURL(const std::string& url) {
  auto path = pathFromFileURL(url);
  return path ? urlOf(*path) : std::nullopt;
}

FileShelf::FileShelf() : FileShelf(UserDefaults::standard()) {}

FileShelf::FileShelf(UserDefaults& defaults) : defaults_(defaults) {
  std::vector<std::string> loaded;
  for (const auto& path : defaults_.stringArray(kKey).value_or(std::vector<std::string>{})) {
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
    if (auto url = urlOf(path)) loaded.push_back(*url);
  }
  items = std::move(loaded);
}

void FileShelf::add(const std::vector<std::string>& urls) {
  std::vector<std::string> files;
  for (const auto& u : urls) {
    auto url = standardFileURL(u);
    if (url && std::find(files.begin(), files.end(), *url) == files.end()) files.push_back(*url);
  }
  if (files.empty()) return;
  std::vector<std::string> next = files;
  for (const auto& old : *items)
    if (std::find(files.begin(), files.end(), old) == files.end()) next.push_back(old);
  if (next.size() > kCapacity) next.resize(kCapacity);
  items = std::move(next);
  if (files.size() == 1) {
    selected = files.front();
  } else {
    selected = std::nullopt;
  }
  save();
}

void FileShelf::remove(const std::string& url) {
  auto next = *items;
  std::erase(next, url);
  if (next.size() != items->size()) items = std::move(next);
  if (selected.get() == url) selected = std::nullopt;
  save();
}

void FileShelf::save() {
  std::vector<std::string> paths;
  for (const auto& url : *items)
    if (auto path = pathFromFileURL(url)) paths.push_back(*path);
  defaults_.set(kKey, paths);
}

}  // namespace brim

#include "files/FileShelf.h"

#include <algorithm>

namespace brim {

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
}

void FileShelf::remove(const std::string& url) {
  auto next = *items;
  std::erase(next, url);
  if (next.size() != items->size()) items = std::move(next);
  if (selected.get() == url) selected = std::nullopt;
}

}  // namespace brim

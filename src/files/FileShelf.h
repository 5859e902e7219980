#pragma once
// The one file shelf: files parked in the island, newest first, at most 30.
// Main thread only.
#include "base/Published.h"

#include <optional>
#include <string>
#include <vector>

namespace brim {

class FileShelf : public ObservableObject {
 public:
  static constexpr std::size_t kCapacity = 30;

  FileShelf() = default;

  Published<std::vector<std::string>> items{this, {}};  // file URLs
  Published<std::optional<std::string>> selected{this, std::nullopt};

  // Keeps the file URLs among urls, puts them in front in their order (one
  // already there moves to the front), keeps 30; a single file becomes the
  // selected one.
  void add(const std::vector<std::string>& urls);
  void remove(const std::string& url);
};

}  // namespace brim

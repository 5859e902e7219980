#pragma once
// The one file shelf: files parked in the island, newest first, at most 30,
// kept across launches as their paths in the user defaults.
// Main thread only.
#include "base/Published.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brim {

class UserDefaults;

class FileShelf : public ObservableObject {
 public:
  static constexpr std::size_t kCapacity = 30;
  static constexpr std::string_view kKey = "fileShelf.paths";

  // Loads the saved shelf from store, less the files that no longer exist.
  // Without a store the shelf lives in memory only.
  explicit FileShelf(UserDefaults* store = nullptr);

  Published<std::vector<std::string>> items{this, {}};  // file URLs
  Published<std::optional<std::string>> selected{this, std::nullopt};

  // Keeps the file URLs among urls, puts them in front in their order (one
  // already there moves to the front), keeps 30; a single file becomes the
  // selected one. Saves the shelf.
  void add(const std::vector<std::string>& urls);
  // Saves the shelf, also when url was not on it.
  void remove(const std::string& url);

 private:
  void save();

  UserDefaults* store_;
};

}  // namespace brim

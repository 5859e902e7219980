#pragma once
// The one file shelf: files parked in the island, newest first, at most 30,
// kept across launches as POSIX paths under "fileShelf.paths".
// Main thread only.
#include "base/Published.h"

#include <optional>
#include <string>
#include <vector>

namespace brim {

class UserDefaults;

class FileShelf : public ObservableObject {
 public:
  static constexpr std::size_t kCapacity = 30;
  static constexpr const char* kKey = "fileShelf.paths";

  // Loads the stored list, less the files that no longer exist.
  explicit FileShelf(UserDefaults& defaults);
  FileShelf();  // the standard store

  Published<std::vector<std::string>> items{this, {}};  // file URLs
  Published<std::optional<std::string>> selected{this, std::nullopt};

  // Keeps the file URLs among urls, in their standard form, puts them in
  // front in their order (one already there moves to the front), keeps 30;
  // a single file becomes the selected one, several leave none selected. Saves.
  void add(const std::vector<std::string>& urls);
  void remove(const std::string& url);

  // A file URL's standard form ("." and ".." resolved, escapes as GLib
  // writes them); none for anything but a local file URL.
  static std::optional<std::string> standardFileURL(const std::string& url);

 private:
  void save();
  UserDefaults& defaults_;
};

}  // namespace brim

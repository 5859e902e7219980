#pragma once
// The party guest's own music: the audio files under one folder with the
// title and artist their tags give, read once, and the host's track looked
// up among them. Symbolic links are not followed; at most kMaxFiles audio
// files are read. Build it off the main thread (it reads every file);
// searching is thread-safe.
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brim {

class PartyLibrary {
 public:
  static constexpr std::size_t kMaxFiles = 20000;

  struct Track {
    std::string path;
    std::string title;
    std::string artist;
  };

  // Stops early, with what it read so far, once stop is requested.
  static PartyLibrary scan(const std::string& folder, std::size_t maxFiles = kMaxFiles, std::stop_token stop = {});

  // The path of a track whose title is `title` and whose artist contains
  // `artist`, else of one whose title alone matches (both without regard to
  // case); none when neither exists.
  std::optional<std::string> find(const std::string& title, const std::string& artist) const;
  const std::vector<Track>& tracks() const { return tracks_; }
  // Audio files looked at (read or not).
  std::size_t filesSeen() const { return seen_; }

 private:
  struct Folded {
    std::string title;
    std::string artist;
  };
  std::vector<Track> tracks_;
  std::vector<Folded> folded_;
  std::size_t seen_ = 0;
};

}  // namespace brim

#pragma once
// The plain value records that SystemData publishes. Equality compares every
// field; floating-point fields exactly.
#include "base/MainQueue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brim {

// Where a track's cover comes from: nothing given (the cover is looked up
// by artist and title), a file on this machine, or a web address.
struct ArtworkSource {
  enum class Kind { none, file, url };
  Kind kind = Kind::none;
  std::string location;  // the file's path or the address; empty for none

  ArtworkSource() = default;
  ArtworkSource(std::nullopt_t) {}
  static ArtworkSource file(std::string path) { return {Kind::file, std::move(path)}; }
  static ArtworkSource url(std::string address) { return {Kind::url, std::move(address)}; }
  bool operator==(const ArtworkSource&) const = default;

 private:
  ArtworkSource(Kind k, std::string l) : kind(k), location(std::move(l)) {}
};

// The current track.
struct MusicInfo {
  bool playing = false;
  std::string title;
  std::string artist;
  std::string source;  // "Music" or "Spotify"
  ArtworkSource artworkURL;
  double position = 0;  // seconds, when sampled
  double duration = 0;  // seconds
  bool operator==(const MusicInfo&) const = default;
};

// The machine's battery.
struct BatteryInfo {
  std::int64_t percent = 0;  // as reported, not scaled
  bool charging = false;     // on mains power
  bool operator==(const BatteryInfo&) const = default;
};

// The batteries of one Bluetooth audio device, in percent.
struct AirpodsInfo {
  std::string name;
  std::optional<std::int64_t> left;
  std::optional<std::int64_t> right;
  std::optional<std::int64_t> caseLvl;
  std::optional<std::int64_t> single;
  bool operator==(const AirpodsInfo&) const = default;
};

struct EventInfo {
  std::string title;
  WallTime start;
  WallTime end;
  bool operator==(const EventInfo&) const = default;
};

// Whether each of the maker's web services answered.
struct ServicesInfo {
  bool party = false;
  bool drop = false;
  bool cast = false;
  bool operator==(const ServicesInfo&) const = default;
};

// One synced lyric line.
struct LyricLine {
  double t = 0;  // seconds from the start of the track
  std::string text;
  bool operator==(const LyricLine&) const = default;
};

// An opaque sRGB colour, components 0 to 1.
struct SrgbColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const SrgbColor&) const = default;
};

}  // namespace brim

#pragma once
// The machine-state model: battery, the track playing, its lyrics, calendar
// and service reachability. Published on the main thread; the polls run on
// the "vey.system" work queue. Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"

#include <optional>
#include <string>
#include <vector>

namespace brim {

struct MusicInfo {
  bool playing = false;
  std::string title;
  std::string artist;
  std::string source;  // "Music" or "Spotify"
  std::optional<std::string> artworkURL;
  double position = 0;  // seconds, when the poll read it
  double duration = 0;  // seconds; 0 when the player gives none
  bool operator==(const MusicInfo&) const = default;
};

struct BatteryInfo {
  int percent = 0;
  bool charging = false;
  bool operator==(const BatteryInfo&) const = default;
};

struct LyricLine {
  double t = 0;
  std::string text;
  bool operator==(const LyricLine&) const = default;
};

class SystemData : public ObservableObject {
 public:
  SystemData();

  Published<std::optional<BatteryInfo>> battery{this, std::nullopt};
  Published<std::optional<MusicInfo>> music{this, std::nullopt};
  Published<WallTime> positionSampledAt{this, WallTime{}};
  Published<std::vector<LyricLine>> lyrics{this, {}};

  // Starts the polls; called once by the launch sequence.
  void start();
  bool started() const { return started_; }

  // The value of BRIMLET_DEMO, read once per process.
  static const std::optional<std::string>& demo();
  // Sends a transport command ("previous track", "playpause", "next track",
  // "play", "pause") to the player; reports nothing.
  static void controlMusic(const std::string& command);

 private:
  bool started_ = false;
};

}  // namespace brim

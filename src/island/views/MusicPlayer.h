#pragma once
// The music player of the home tab: cover, title and artist, two lines of
// synced lyrics following the extrapolated position, the progress bar with
// its times, and the transport buttons. A plain value, copied into the
// timelines that redraw it. Main thread only.
#include "base/MainQueue.h"
#include "system/SystemValues.h"
#include "ui/Image.h"
#include "ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class MusicPlayer {
 public:
  struct Inputs {
    std::optional<MusicInfo> music;
    std::vector<LyricLine> lyrics;
    WallTime positionSampledAt{};
    ui::Color accent;
    std::optional<ui::Image> cover;
    // Sends a player command ("playpause", "previous track", "next track").
    std::function<void(const std::string&)> control;
  };

  explicit MusicPlayer(Inputs inputs) : in_(std::move(inputs)) {}

  ui::View body() const;
  ui::View lyricsBlock() const;
  // The line current at t seconds into the track (-1 before the first).
  int currentLyric(double t) const;
  ui::View lyricLine(int index, bool active) const;
  // The position now: the sampled one, moved on while playing, within the track.
  double livePosition(WallTime now) const;
  // When the current line changes next, seen from `tick` (none while the
  // position stands still or no line is left to come).
  std::optional<WallTime> nextLyricChange(WallTime tick) const;
  ui::View playerScrubber(WallTime now) const;

  static std::string timeStr(double seconds);

 private:
  ui::View ctrl(const std::string& symbol, double size, const std::string& command) const;

  Inputs in_;
};

}  // namespace brim

#pragma once
// Where the now-playing record and the transport commands go: AppleScript
// through an osascript interpreter, or MPRIS players on the session bus.
#include "platform/MediaPlayers.h"
#include "system/SystemValues.h"

#include <optional>
#include <string>

namespace brim {

struct PlayerReply {
  enum class Kind {
    nothing,     // no player reports a track
    unreadable,  // a reply that cannot be read: nothing changes
    track,
  };
  Kind kind = Kind::nothing;
  MusicInfo info;
  std::string file;  // path of the track's file, or empty
};

// The five transport commands as the views and the party engine name them:
// "previous track", "playpause", "next track", "play", "pause".
std::optional<MediaCommand> transportCommand(const std::string& text);
const char* transportText(MediaCommand command);

class PlayerBackend {
 public:
  virtual ~PlayerBackend() = default;
  // Whether each player is installed. Cheap; any thread.
  virtual bool hasMusic() = 0;
  virtual bool hasSpotify() = 0;
  // Blocking; the "vey.system" queue only.
  virtual PlayerReply nowPlaying() = 0;
  // Blocking; any background thread.
  virtual void control(MediaCommand command) = 0;
  // The bus name of the MPRIS player the last poll reported; empty for
  // other backends. Thread-safe.
  virtual std::string followedPlayer() { return {}; }
  // The player that plays music here, by the name people know it by
  // ("Rhythmbox"), for a card with no track; empty while none is known.
  // Cheap; thread-safe.
  virtual std::string playersName() = 0;
  // The same player by its command ("mpv" for "mpv Media Player"), for a
  // card too narrow for its name; empty when unknown. Cheap; thread-safe.
  virtual std::string playersCommand() { return {}; }
};

}  // namespace brim

#pragma once
// Now playing from MPRIS players on the session bus. The bus name
// "org.mpris.MediaPlayer2.spotify" is the "Spotify" source; the desktop's
// music players are the "Music" source (when several, the one playing, else
// the first by name). As with the players' own scripts, Music wins over
// Spotify. Web browsers (a desktop entry in the WebBrowser category, or a
// browser's usual bus name) are reported, as "Music", only when neither has
// a track. Commands go to the player reported.
//
// A cover given as a file:// address is reported as that file's path, an
// http(s) address as is; nothing is read here.
#include "system/PlayerBackend.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class MprisPlayers final : public PlayerBackend {
 public:
  explicit MprisPlayers(std::shared_ptr<MediaPlayers> bus);

  bool hasMusic() override;
  bool hasSpotify() override;
  PlayerReply nowPlaying() override;
  // Reaches the player the last poll reported (else the one a poll would pick).
  void control(MediaCommand command) override;
  std::string followedPlayer() override;
  // The desktop's player of audio files, else the first usual music player
  // installed, else Spotify when it is installed; named again by the poll
  // that first sees the players on the bus change.
  std::string playersName() override;
  // That player's command, as its entry runs it ("mpv").
  std::string playersCommand() override;
  // A web browser's page rather than a music player.
  static bool isWebBrowser(const MediaPlayerState& p);

 private:
  const MediaPlayerState* pick(const std::vector<MediaPlayerState>& players) const;
  static ArtworkSource artworkSource(const MediaPlayerState& p);

  std::shared_ptr<MediaPlayers> bus_;
  std::mutex mutex_;
  std::string lastPlayer_;
  bool musicSeen_ = false;
  bool spotifySeen_ = false;
  std::string playersName_;
  std::string playersCommand_;
  std::optional<std::vector<std::string>> namedFor_;  // the bus names when named
};

}  // namespace brim

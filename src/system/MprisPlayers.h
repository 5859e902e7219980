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
};

}  // namespace brim

#pragma once
// The party guest's player on the session bus (MPRIS): the host's track is
// looked up among the audio files of the music folder and opened, by URL, in
// the first player that takes it (its metadata shows that URL within
// kOpenWait). Tried first are the players that say they open local audio
// files, the player the system model follows first among them; then those
// that say nothing of it. A web browser, a player that cannot be controlled
// and one that says it opens other things are never tried: with no other
// player the track is unavailable here. Thread rules:
// PartyPlayer's; the party reads the library (libraryFolder()) once per room
// and hands it to each start. A start given up after its file was opened
// leaves that player paused.
#include "base/MainQueue.h"
#include "party/PartyLibrary.h"
#include "party/PartyPlayer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class MediaPlayers;
struct MediaPlayerState;

class MprisPartyPlayer final : public PartyPlayer {
 public:
  // As long as a start may take in all, as a script that starts a track is
  // given: a player still loading on a busy machine is not a missing track.
  static constexpr Seconds kOpenWait{8};
  // A player that shows no file this long after the open is asked again.
  static constexpr Seconds kReopenAfter{1};
  static constexpr Seconds kOpenPoll{0.1};
  // How long the pause after an open may take to show before the play.
  static constexpr Seconds kPauseShows{1};

  // followed: the bus name of the player the system model follows (any thread).
  MprisPartyPlayer(std::shared_ptr<MediaPlayers> bus, std::string musicFolder, std::function<std::string()> followed);

  // "vey.party.musicFolder" when set, else the XDG music folder, else ~/Music.
  static std::string defaultMusicFolder();

  // The bus names a start tries, in order (see above).
  static std::vector<std::string> tryOrder(const std::vector<MediaPlayerState>& players, const std::string& followed);

  bool installed() override { return true; }  // whether a player runs is known only on the bus
  std::optional<std::string> libraryFolder() const override { return folder_; }
  Outcome start(const Start& order) override;
  void correct(const Correction& c) override;

 private:
  void seekUntilThere(const std::string& name, const std::string& trackId, double position,
                      std::chrono::steady_clock::time_point deadline, const std::stop_token& cancel);
  // Asks until the player says `status`, for `wait` at most; whether it did.
  bool waitForStatus(const std::string& name, const std::string& status, Seconds wait, const std::stop_token& cancel);

  std::shared_ptr<MediaPlayers> bus_;
  std::string folder_;
  std::function<std::string()> followed_;
  std::string current_;  // the player that took the last track; the sync queue's
};

}  // namespace brim

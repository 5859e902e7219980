#pragma once
// Apple Music and Spotify asked through AppleScript: the now-playing script
// and its one-line "||" record, and the transport script.
#include "system/PlayerBackend.h"

#include <memory>

namespace brim {

class AppleScriptPlayers final : public PlayerBackend {
 public:
  // interpreter: the osascript program; artworkPath: where Music writes the
  // cover; installed: which players exist (their bundle ids as desktop ids).
  AppleScriptPlayers(std::string interpreter, std::string artworkPath, std::shared_ptr<MediaPlayers> installed);

  bool hasMusic() override;
  bool hasSpotify() override;
  PlayerReply nowPlaying() override;
  void control(MediaCommand command) override;
  // The scripted player installed: "Musique" (the Music app), else "Spotify".
  std::string playersName() override;

  static std::string buildMusicScript(bool hasMusic, bool hasSpotify, const std::string& artworkPath);
  // Empty when neither player is installed.
  static std::string buildControlScript(bool hasMusic, bool hasSpotify, const std::string& command);
  // The script's output (none when the runner gave none) to a reply.
  static PlayerReply parseReply(const std::optional<std::string>& output);
  // Field 7: "local:" and a file path (every "local:" removed), an address
  // beginning with "http", else none.
  static ArtworkSource artworkField(const std::string& field);
  // Spaces and tabs trimmed, "," read as ".", anything else 0.
  static double readNumber(const std::string& text);

 private:
  std::string interpreter_;
  std::string artworkPath_;
  std::shared_ptr<MediaPlayers> installed_;
};

}  // namespace brim

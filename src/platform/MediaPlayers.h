#pragma once
// Media players on the session bus (MPRIS): what each one plays, and its
// transport.
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace brim {

// What a player says of opening local audio files, from its
// SupportedUriSchemes and SupportedMimeTypes.
enum class LocalAudio {
  unsaid,  // neither list given, or both empty
  says,    // "file" among its schemes, or an audio type among its MIME types
  other,   // lists given without either: a stream or video player
};

struct MediaPlayerState {
  std::string busName;  // "org.mpris.MediaPlayer2.<name>"
  std::string status;   // "Playing", "Paused" or "Stopped"
  bool hasTrack = false;  // the player reports a current track
  std::string title;
  std::vector<std::string> artists;
  double length = 0;    // seconds, 0 when unknown
  double position = 0;  // seconds, 0 when unknown
  std::string artUrl;   // "mpris:artUrl", as given
  std::string url;      // "xesam:url", as given
  std::string trackId;  // "mpris:trackid", the path SetPosition names
  std::string desktopEntry;  // the player's "DesktopEntry", empty when not given
  bool webBrowser = false;   // that desktop entry is in the WebBrowser category
  LocalAudio localAudio = LocalAudio::unsaid;
  bool canControl = true;    // "CanControl"; true when not given
  bool operator==(const MediaPlayerState&) const = default;
};

enum class MediaCommand { previous, playPause, next, play, pause };

class MediaPlayers {
 public:
  virtual ~MediaPlayers() = default;
  // Every player on the bus, sorted by bus name. Blocking (bus round
  // trips): call it off the main thread. Thread-safe.
  virtual std::vector<MediaPlayerState> players() = 0;
  // Sends one transport command; false when it could not be delivered.
  // Blocking; thread-safe.
  virtual bool send(const std::string& busName, MediaCommand command) = 0;
  // Asks the player to open and play uri. A player's SupportedUriSchemes is
  // not consulted: some open files while leaving "file" out. False when the
  // call failed. Blocking; thread-safe.
  virtual bool openUri(const std::string& busName, const std::string& uri) = 0;
  // Moves the track trackId to seconds (clamped at 0). Blocking; thread-safe.
  virtual bool setPosition(const std::string& busName, const std::string& trackId, double seconds) = 0;
  // True when an application with this desktop id ("spotify") is installed.
  virtual bool hasDesktopEntry(const std::string& desktopId) const = 0;
  // The name of the installed application with this desktop id
  // ("Rhythmbox"); none when it is not installed. Thread-safe.
  virtual std::optional<std::string> applicationName(const std::string& desktopId) const = 0;
  // The name of the command that entry runs ("mpv" for "mpv Media Player"):
  // the same program in fewer letters. None when it is not installed, or
  // runs a launcher that names no program of its own. Thread-safe.
  virtual std::optional<std::string> applicationCommand(const std::string& desktopId) const {
    (void)desktopId;
    return std::nullopt;
  }
  // The desktop id of the application that opens audio files here; none
  // when there is none. Thread-safe.
  virtual std::optional<std::string> defaultAudioPlayer() const = 0;
};

// The session bus through GDBus. The bus tells of players coming and going
// (NameOwnerChanged), so while it has told of none, players() answers at once
// instead of asking the bus for every name each time.
class MprisMediaPlayers final : public MediaPlayers {
 public:
  MprisMediaPlayers();
  ~MprisMediaPlayers() override;
  MprisMediaPlayers(const MprisMediaPlayers&) = delete;
  MprisMediaPlayers& operator=(const MprisMediaPlayers&) = delete;

  std::vector<MediaPlayerState> players() override;
  bool send(const std::string& busName, MediaCommand command) override;
  bool openUri(const std::string& busName, const std::string& uri) override;
  bool setPosition(const std::string& busName, const std::string& trackId, double seconds) override;
  bool hasDesktopEntry(const std::string& desktopId) const override;
  std::optional<std::string> applicationName(const std::string& desktopId) const override;
  std::optional<std::string> applicationCommand(const std::string& desktopId) const override;
  std::optional<std::string> defaultAudioPlayer() const override;

 private:
  struct Watch;
  std::shared_ptr<Watch> watch_;
};

// Test double: players and desktop entries the test sets; commands recorded.
class FakeMediaPlayers final : public MediaPlayers {
 public:
  std::vector<MediaPlayerState> list;
  std::vector<std::string> desktopEntries;
  std::map<std::string, std::string> applicationNames;  // desktop id → name
  std::map<std::string, std::string> applicationCommands;  // desktop id → command
  std::optional<std::string> audioPlayer;               // the default's desktop id
  std::vector<std::pair<std::string, MediaCommand>> sent;
  std::vector<std::pair<std::string, std::string>> opened;        // bus name, uri
  std::vector<std::pair<std::string, double>> positions;          // bus name, seconds

  std::vector<MediaPlayerState> players() override {
    std::lock_guard lock(mutex_);
    return list;
  }
  bool send(const std::string& busName, MediaCommand command) override {
    std::lock_guard lock(mutex_);
    sent.emplace_back(busName, command);
    return true;
  }
  bool openUri(const std::string& busName, const std::string& uri) override {
    std::lock_guard lock(mutex_);
    opened.emplace_back(busName, uri);
    return true;
  }
  bool setPosition(const std::string& busName, const std::string&, double seconds) override {
    std::lock_guard lock(mutex_);
    positions.emplace_back(busName, seconds);
    return true;
  }
  bool hasDesktopEntry(const std::string& id) const override {
    std::lock_guard lock(mutex_);
    for (auto& e : desktopEntries)
      if (e == id) return true;
    return false;
  }
  std::optional<std::string> applicationName(const std::string& id) const override {
    std::lock_guard lock(mutex_);
    auto it = applicationNames.find(id);
    if (it == applicationNames.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> applicationCommand(const std::string& id) const override {
    std::lock_guard lock(mutex_);
    auto it = applicationCommands.find(id);
    if (it == applicationCommands.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> defaultAudioPlayer() const override {
    std::lock_guard lock(mutex_);
    return audioPlayer;
  }
  // For tests that change the players while a poll may run.
  void setPlayers(std::vector<MediaPlayerState> players) {
    std::lock_guard lock(mutex_);
    list = std::move(players);
  }
  std::vector<std::pair<std::string, MediaCommand>> sentCommands() const {
    std::lock_guard lock(mutex_);
    return sent;
  }

 private:
  mutable std::mutex mutex_;
};

}  // namespace brim

#pragma once
// The machine state that the island shows: battery, the track playing with
// its artwork, accent colour and synced lyrics, Bluetooth batteries,
// calendar events and the reachability of the maker's web services.
//
// Five polls run once in start() and then on repeating main-queue timers
// (battery 20 s, music 2 s, Bluetooth 60 s, calendar 300 s, services 60 s).
// Their jobs run one at a time on the serial queue "vey.system", the
// calendar's on "vey.calendar" of its own (a slow calendar service or a
// hostile file never holds the others back; what the calendar store can
// tell early, the user's own files, is published before a slow service has
// answered, and the whole list when it has); a job never
// touches published state, it posts its result to the main queue, where a
// value is assigned only when it differs from the published one. The
// position's sample time moves only when the play state or the track
// changes or the player's position strays more than a second from the
// extrapolation, so a paused track publishes nothing poll after poll. Music,
// Bluetooth and calendar polls drop their tick while their last job is
// pending. Artwork, accent and lyrics results carry the key (artist "|"
// title) of the track they were asked for and are dropped once another
// track is current.
//
// Threads: main thread only, except the static helpers, which are
// thread-safe. Create it with std::make_shared: timers and results hold it
// weakly.
#include "base/Http.h"
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "platform/BluetoothBatteries.h"
#include "platform/CalendarStore.h"
#include "platform/MediaPlayers.h"
#include "platform/PowerSupply.h"
#include "system/ArtworkImage.h"
#include "system/SystemValues.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

// The platform facilities SystemData reads.
struct SystemPlatform {
  std::shared_ptr<PowerSupply> power;
  std::shared_ptr<MediaPlayers> players;
  std::shared_ptr<BluetoothBatteries> bluetooth;
  std::shared_ptr<CalendarStore> calendar;

  // The Linux implementations.
  static SystemPlatform system();
};

class UserDefaults;

// Settings; fromDefaults() reads them from the user defaults keys
// "vey.system.osascript", "vey.system.iTunesSearchURL",
// "vey.system.lrclibURL", "vey.system.partyURL", "vey.system.dropURL",
// "vey.system.castURL" and "vey.system.makerURL" (absent keys keep the
// values below).
struct SystemSettings {
  // The osascript program. When set, the players are asked through
  // AppleScript; otherwise through MPRIS on the session bus.
  std::string appleScriptInterpreter;
  // The file the Music script writes the cover to; empty: defaultArtworkPath()
  // when the players are asked through AppleScript.
  std::string artworkPath;
  std::string iTunesSearchBaseURL = "https://itunes.apple.com";
  std::string lrclibBaseURL = "https://lrclib.net";
  std::string partyBaseURL = "https://party.brimlet.app";
  std::string dropBaseURL = "https://drop.brimlet.app";
  std::string castBaseURL = "https://cast.brimlet.app";
  // The maker's web address, named in the lyrics requests' User-Agent.
  std::string makerURL = "https://brimlet.app";

  static SystemSettings fromDefaults(const UserDefaults& defaults);
};

class SystemData final : public ObservableObject {
 public:
  // demo: the BRIMLET_DEMO value this model obeys (tests pass their own).
  // http carries the service probes and the artwork and lyrics lookups; it
  // outlives the model.
  SystemData(SystemPlatform platform, SystemSettings settings, HttpClient& http,
             std::optional<std::string> demo = SystemData::demo());
  ~SystemData();
  SystemData(const SystemData&) = delete;
  SystemData& operator=(const SystemData&) = delete;

  Published<std::optional<BatteryInfo>> battery{this, std::nullopt};
  Published<std::optional<MusicInfo>> music{this, std::nullopt};
  Published<std::optional<AirpodsInfo>> airpods{this, std::nullopt};
  Published<std::optional<EventInfo>> event{this, std::nullopt};
  Published<std::vector<EventInfo>> events{this, {}};
  Published<ServicesInfo> services{this, ServicesInfo{}};
  Published<std::shared_ptr<const ArtworkImage>> artwork{this, nullptr};
  Published<SrgbColor> accent{this, kDefaultAccent};
  Published<std::vector<LyricLine>> lyrics{this, {}};
  Published<WallTime> positionSampledAt;

  static constexpr SrgbColor kDefaultAccent{0.42, 0.55, 1.0, 1.0};

  // Starts the five polls and asks for calendar access; a configured
  // osascript interpreter becomes the process's (runAppleScript). Call once.
  void start();

  // One transport command: "previous track", "playpause", "next track",
  // "play" or "pause" (any other text is ignored). Returns at once; the
  // command runs on a background queue and reports nothing; done, when
  // given, runs on the main queue once it has been sent (or ignored).
  void controlMusic(const std::string& command, std::function<void()> done = {});
  // The MPRIS player the music poll follows (bus name); empty when none or
  // when the players are asked through AppleScript. Thread-safe.
  std::string followedPlayer() const;
  // Whether each player is installed.
  bool hasMusic() const;
  bool hasSpotify() const;
  // What plays music here, for a card with no track: the player's name
  // ("Rhythmbox"); "Aucun lecteur" until the music poll has found one, or
  // when it finds none. Cheap.
  std::string playersName() const;
  // The same player by its command ("mpv" for "mpv Media Player"), where
  // the card has no room for its name; empty when it has none shorter.
  std::string playersCommand() const;

  // BRIMLET_DEMO, read once; none when unset (an empty value counts).
  static const std::optional<std::string>& demo();

  // Runs a program with a time limit: its standard output, or none.
  static std::optional<std::string> runShell(const std::string& path, const std::vector<std::string>& args,
                                             Seconds limit);
  // Runs AppleScript text through the process's osascript interpreter
  // (setAppleScriptInterpreter); none when there is none.
  static std::optional<std::string> runAppleScript(const std::string& script, Seconds limit);
  static void setAppleScriptInterpreter(std::string path);

  static std::string buildMusicScript(bool hasMusic, bool hasSpotify, const std::string& artworkPath);
  static std::optional<AirpodsInfo> parseBluetooth(const std::string& report);
  static std::vector<LyricLine> parseLRC(const std::string& text);
  static std::optional<std::vector<LyricLine>> localLyrics(const std::string& trackFile);
  static std::optional<SrgbColor> vibrantColor(const ArtworkImage& image);

  // $XDG_RUNTIME_DIR/brimlet/vey_art.jpg, else the same name in a private
  // 0700 folder of our own.
  static std::string defaultArtworkPath();

  // The key of the track whose artwork and lyrics are current. Thread-safe.
  std::string lastArtKey() const;
  const std::string& artworkPath() const;

  struct Core;
  HttpClient& http() const { return http_; }

 private:
  void schedule(double interval, void (SystemData::*poll)());
  void pollBattery();
  void pollMusic();
  void pollAirpods();
  void pollCalendar();
  void pollServices();
  void requestCalendarAccess();

  std::shared_ptr<Core> core_;
  HttpClient& http_;
  std::optional<std::string> demo_;
  std::vector<Timer> timers_;
  WeakPtrFactory<SystemData> weak_{this};  // last member
};

}  // namespace brim

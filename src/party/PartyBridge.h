#pragma once
// The listening party: the party page's bridge, the host's side (its track
// handed to the page, the guests' transport requests run on its player) and
// the guest's follower (the host's track found and played along here).
//
// The page is made on first use and runs hidden in the island. Outside a
// room it ends kRestAfter after the party tab left the screen (the lobby
// looks the same whether it runs or not); the tab coming back, host() and
// join() load it again. The follower's player work runs on the serial
// queue "vey.party.sync"; its results come back to the main queue and are
// dropped once another track is followed. A start under way is cancelled
// (its token stopped) by a newer track, by leave() and by a new room. The
// player's library is read on "vey.party.library" at a room's first track,
// handed over on the main queue and kept for the room; the start waits for
// it. While no player on the bus can take the track (none at all, or only
// a web browser's) the guest looks again every kPlayerWait, and starts the
// host's track where the host is by then.
//
// A host that plays tells the page its live position (the system model's
// sample plus the time since it was taken) every kHostBeat, since the
// system model publishes a steadily playing track only once.
//
// Sections of PartyBridge.cpp: the page and its messages; the host's state;
// the guest follower; the store lookup.
//
// Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "party/PartyPlayer.h"
#include "platform/WebPageBridge.h"
#include "system/ArtworkImage.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace brim {

class HttpClient;
class MediaPlayers;
class SystemData;
struct SystemSettings;
class WorkQueue;
class Workspace;

// Settings of the party; the app reads them from the user defaults.
struct PartySettings {
  std::string serviceURL;           // "vey.system.partyURL"
  std::string iTunesSearchBaseURL;  // "vey.system.iTunesSearchURL"
};

class PartyBridge : public ObservableObject, public WebPageBridge {
 public:
  enum class Phase { idle, loading, hosting, joining, connected, error };
  enum class LocalPlayback { idle, synced, missing, unavailable };

  // The host's track as this guest received it.
  struct RemoteMusic {
    std::string title;
    std::string artist;
    bool playing = false;
    double position = 0;  // seconds, when sent
    double duration = 0;  // seconds; 0: none
    WallTime sampledAt = MainQueue::main().wallNow();  // when this side received it

    // position, plus the time since sampledAt while playing, capped at a
    // positive duration.
    double livePosition(WallTime now = MainQueue::main().wallNow()) const;
    bool operator==(const RemoteMusic&) const = default;
  };

  static constexpr const char* kPagePath = "/brimlet-party-bridge.html";
  static constexpr const char* kChannel = "veyParty";
  static constexpr Seconds kDebounce{0.25};
  static constexpr Seconds kHostBeat{2};
  static constexpr Seconds kPlayerWait{2};
  static constexpr Seconds kScriptLimit{8};
  // An idle page holds nothing: it outlasts a tab switch there and back.
  static constexpr Seconds kRestAfter{5};
  // Outside text longer than this is cut before scripts, keys and drawing.
  static constexpr std::size_t kMaxRemoteText = 300;
  // The most the store lookup reads of an answer and of an artwork.
  static constexpr std::size_t kMaxLookupBytes = 1u << 20;
  static constexpr std::size_t kMaxArtworkBytes = 4u << 20;

  // data: held weakly. http: the store lookup's client, outliving the
  // bridge. player: how this guest's player follows the host.
  PartyBridge(std::weak_ptr<SystemData> data, WebViewFactory& webViews, PartySettings settings, Workspace& workspace,
              HttpClient& http, std::shared_ptr<PartyPlayer> player);

  Published<Phase> phase{this, Phase::loading};
  Published<std::string> code{this, ""};
  Published<int> members{this, 0};
  Published<std::string> mode{this, ""};
  Published<std::optional<RemoteMusic>> remoteMusic{this, std::nullopt};
  Published<std::shared_ptr<const ArtworkImage>> remoteArtwork{this, nullptr};
  Published<LocalPlayback> playback{this, LocalPlayback::idle};
  Published<std::optional<std::string>> storeURL{this, std::nullopt};

  // Loads the page unless it was loaded (or is loading) already.
  void start();
  // Opens a room as host under a new code; the room values change on a later
  // turn, and the page joins the room once it is ready.
  void host();
  // Enters the room of that code as a guest, in the same way.
  void join(const std::string& roomCode);
  // Leaves the room; the room values clear on a later turn.
  void leave();
  // A guest's transport request to the host: "playing", "paused" or "skip".
  void action(const std::string& state);
  // Opens the store link in the music store's handler, else as a web link.
  void openInMusic();
  // Who openInMusic() hands the store link to: the application that takes
  // music store links, a player; else the one that takes the link itself,
  // the web browser. Named as the desktop names it; empty when unknown.
  struct StoreOpener {
    std::string name;
    bool player = false;
    bool operator==(const StoreOpener&) const = default;
  };
  // Found when the link comes, so drawing asks nothing of the desktop.
  const StoreOpener& storeOpener() const { return storeOpener_; }

  // The party service's base URL (the host's footer names its host).
  const std::string& serviceURL() const { return settings_.serviceURL; }

  // The follower's player: the Music app through osascript when the system
  // model asks its players that way, else the MPRIS players over the files
  // of musicFolder (default: the XDG music folder).
  static std::shared_ptr<PartyPlayer> playerFor(std::weak_ptr<SystemData> data, const SystemSettings& settings,
                                                std::shared_ptr<MediaPlayers> players,
                                                std::optional<std::string> musicFolder);

  // A room code: six digits, 100000 to 999999.
  static std::string gen();
  // A position for a player script: max(0, x) with one decimal, "." always.
  static std::string num(double x);
  // Outside text as the party uses it: control characters (NUL included)
  // removed, ill-formed UTF-8 replaced, cut to kMaxRemoteText characters.
  static std::string cleanRemoteText(std::string_view s);
  // The iTunes search address for a track; none for a base that is not http(s).
  static std::optional<std::string> searchURL(const std::string& base, const std::string& title,
                                              const std::string& artist);

  // Scripts and player jobs in flight on "vey.party.sync".
  int syncBusy() const { return syncBusy_; }
  // The room's library is being read.
  bool scanning() const { return scanning_; }

 private:
  using TrackKey = std::pair<std::string, std::string>;  // title, artist

  void handle(const std::string& type, const nlohmann::json& body) override;
  void pageReady() override;
  bool inUse() const override;
  void enter(const std::string& roomCode, const char* asMode, Phase asPhase);
  void clearRoom();
  void scheduleBroadcast();
  void broadcastState();
  void hostAction(const std::string& command);
  void remoteState(const nlohmann::json& body);

  void follow(const RemoteMusic& m);
  void playLocally();
  void scanLibrary();
  // Starts the followed track where the host is now; force as runSync's.
  void launchStart(bool force);
  void cancelStart();
  // Runs job on the sync queue unless a job runs and force is false; done
  // gets its outcome on the main queue (also once the bridge is gone).
  void runSync(std::function<PartyPlayer::Outcome()> job, bool force,
               std::function<void(PartyPlayer::Outcome)> done);
  void fetchRemoteInfo(const RemoteMusic& m, const TrackKey& key);

  std::weak_ptr<SystemData> data_;
  PartySettings settings_;
  Workspace& workspace_;
  HttpClient& http_;
  std::shared_ptr<PartyPlayer> player_;
  WorkQueue& syncQ_;
  std::optional<TrackKey> remoteKey_;
  StoreOpener storeOpener_;
  int syncBusy_ = 0;
  std::stop_source room_;   // stopped when the room ends
  std::stop_source start_;  // stopped when the followed track's start is given up
  std::shared_ptr<const PartyLibrary> library_;  // the room's, once read
  bool scanning_ = false;
  Timer playerWait_;
  std::string lastSent_;
  Timer debounce_;
  Timer hostBeat_;
  std::vector<Subscription> cancellables_;
  // A guest's request on the host's player: one runs, the latest waits.
  bool hostCommandRunning_ = false;
  std::optional<std::string> hostCommandWaiting_;
  WeakPtrFactory<PartyBridge> weak_{this};  // last member: posted work holds it
};

}  // namespace brim

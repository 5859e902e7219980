/*
 * Follows the media players on the session bus and answers what is playing. Each nowPlaying call
 * lists the players, picks one and remembers its bus name, and control later sends commands to
 * that name. The display name and command are cached until the list of players changes. The mutex
 * guards these remembered values and is released before the bus is asked, so the getters do not
 * wait for a bus call.
 */
#include "system/MprisPlayers.h"

#include "base/GlibHandles.h"
#include "base/Text.h"

#include <glib.h>

namespace brim {
namespace {

constexpr const char* kSpotifyName = "org.mpris.MediaPlayer2.spotify";

// Desktop ids of the usual Linux music players and of Spotify.
constexpr const char* kMusicApps[] = {"org.gnome.Rhythmbox3", "rhythmbox", "org.gnome.Music", "org.kde.elisa",
                                      "org.gnome.Lollypop", "org.strawberrymusicplayer.strawberry", "audacious",
                                      "io.github.quodlibet.QuodLibet", "org.clementine_player.Clementine",
                                      "org.kde.amarok", "vlc", "org.videolan.VLC"};
constexpr const char* kSpotifyApps[] = {"spotify", "com.spotify.Client"};

// The first part of a browser's MPRIS name, after the prefix
// ("org.mpris.MediaPlayer2.firefox.instance_1_84").
constexpr const char* kBrowserNames[] = {"firefox", "firefox-esr", "librewolf", "waterfox", "chromium", "chrome",
                                         "google-chrome", "brave", "vivaldi", "opera", "microsoft-edge", "msedge",
                                         "epiphany", "falkon", "midori", "qutebrowser", "plasma-browser-integration"};
constexpr const char* kBrowserPrefixes[] = {"org.gnome.epiphany", "org.mozilla.firefox", "org.chromium.chromium"};

// A player with an empty status counts as having no track.
bool reportsTrack(const MediaPlayerState& p) { return p.hasTrack && p.status != "Stopped" && !p.status.empty(); }

std::string pathOfFileUri(const std::string& uri) {
  if (uri.rfind("file://", 0) != 0) return {};
  GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  std::string out = path ? path.get() : "";
  return out;
}

}  // namespace

// Trusts the flag first and falls back on the bus name, compared in lower case.
bool MprisPlayers::isWebBrowser(const MediaPlayerState& p) {
  if (p.webBrowser) return true;
  constexpr std::string_view prefix = "org.mpris.MediaPlayer2.";
  if (p.busName.rfind(prefix, 0) != 0) return false;
  std::string rest = asciiLower(std::string_view(p.busName).substr(prefix.size()));
  // These names contain dots themselves, so the first part alone would be just "org".
  for (auto* b : kBrowserPrefixes)
    if (rest.rfind(b, 0) == 0) return true;
  // "firefox.instance_1_84" is cut to "firefox". The part must match whole, so a longer name that
  // merely begins like a browser's does not count.
  std::string first = rest.substr(0, rest.find('.'));
  for (auto* b : kBrowserNames)
    if (first == b) return true;
  return false;
}

MprisPlayers::MprisPlayers(std::shared_ptr<MediaPlayers> bus) : bus_(std::move(bus)) {}

// True at once if the last poll saw such a player on the bus; otherwise the desktop entries
// decide, asked without the lock.
bool MprisPlayers::hasMusic() {
  {
    std::lock_guard lock(mutex_);
    if (musicSeen_) return true;
  }
  for (auto* id : kMusicApps)
    if (bus_->hasDesktopEntry(id)) return true;
  return false;
}

bool MprisPlayers::hasSpotify() {
  {
    std::lock_guard lock(mutex_);
    if (spotifySeen_) return true;
  }
  for (auto* id : kSpotifyApps)
    if (bus_->hasDesktopEntry(id)) return true;
  return false;
}

// The result points into players, so the caller must keep that vector alive while using it. Null
// when no player reports a track.
const MediaPlayerState* MprisPlayers::pick(const std::vector<MediaPlayerState>& players) const {
  // Of several, the playing one, else the first by name.
  auto better = [](const MediaPlayerState* held, const MediaPlayerState& p) {
    // A held player gives way only if it is not playing and the new one is, so the earlier of two
    // playing ones stays.
    return !held || (held->status != "Playing" && p.status == "Playing");
  };
  const MediaPlayerState* music = nullptr;
  const MediaPlayerState* spotify = nullptr;
  const MediaPlayerState* browser = nullptr;
  for (auto& p : players) {
    if (!reportsTrack(p)) continue;
    if (p.busName == kSpotifyName) {
      spotify = &p;
    } else if (isWebBrowser(p)) {
      if (better(browser, p)) browser = &p;
    } else if (better(music, p)) {
      music = &p;
    }
  }
  // A web page's video or sound stands in for the music players only when
  // none of them has a track.
  return music ? music : spotify ? spotify : browser;
}

// A web address is passed on as it is and a file URI as a path; anything else gives no source.
ArtworkSource MprisPlayers::artworkSource(const MediaPlayerState& p) {
  if (p.artUrl.rfind("http://", 0) == 0 || p.artUrl.rfind("https://", 0) == 0) return ArtworkSource::url(p.artUrl);
  // The file is read later, by the artwork lookup, and only if it is a
  // small regular file.
  auto path = pathOfFileUri(p.artUrl);
  if (path.empty()) return {};
  return ArtworkSource::file(std::move(path));
}

std::string MprisPlayers::playersName() {
  std::lock_guard lock(mutex_);
  return playersName_;
}

std::string MprisPlayers::playersCommand() {
  std::lock_guard lock(mutex_);
  return playersCommand_;
}

PlayerReply MprisPlayers::nowPlaying() {
  auto players = bus_->players();
  std::vector<std::string> names;
  for (auto& p : players) names.push_back(p.busName);
  bool rename = false;
  {
    std::lock_guard lock(mutex_);
    // Compares the names in order, so a mere change of order also renews the cached name.
    rename = namedFor_ != names;
  }
  if (rename) {
    // The desktop entries are read here, on the poll's queue, and only when
    // the players change: drawing the card asks nothing of the desktop.
    std::string name, command;
    // Each try overwrites both values, so a failed one leaves them empty. It returns true once a
    // name is found, which stops the tries below.
    auto named = [&](const std::string& id) {
      name = bus_->applicationName(id).value_or("");
      command = name.empty() ? "" : bus_->applicationCommand(id).value_or("");
      return !name.empty();
    };
    // The default audio player comes first, then the music apps in table order, then Spotify.
    auto audioPlayer = bus_->defaultAudioPlayer();
    bool found = audioPlayer && named(*audioPlayer);
    for (auto* id : kMusicApps)
      if (!found) found = named(id);
    for (auto* id : kSpotifyApps)
      if (!found) found = named(id);
    // The command is worth showing only where it is shorter.
    if (command.size() >= name.size()) command.clear();
    // Locked again only to store, after the desktop entries have been read.
    std::lock_guard lock(mutex_);
    playersName_ = std::move(name);
    playersCommand_ = std::move(command);
    namedFor_ = std::move(names);
  }
  bool music = false, spotify = false;
  // Here a player counts even without a track, and every one but Spotify, browsers included,
  // counts as music.
  for (auto& p : players) (p.busName == kSpotifyName ? spotify : music) = true;
  const MediaPlayerState* p = pick(players);
  {
    std::lock_guard lock(mutex_);
    // Overwritten on each poll, so a player that has left the bus no longer counts as seen.
    musicSeen_ = music;
    spotifySeen_ = spotify;
    lastPlayer_ = p ? p->busName : std::string();
  }
  PlayerReply reply;
  // Reached when no player reports a track; lastPlayer_ is already empty by then.
  if (!p) return reply;
  reply.kind = PlayerReply::Kind::track;
  std::string artist;
  // Several artists are joined as "A, B".
  for (auto& a : p->artists) artist += (artist.empty() ? "" : ", ") + a;
  bool isSpotify = p->busName == kSpotifyName;
  reply.info = MusicInfo{p->status == "Playing", p->title, artist, isSpotify ? "Spotify" : "Music",
                         artworkSource(*p), p->position, p->length};
  reply.file = pathOfFileUri(p->url);
  return reply;
}

// Goes to the player the last poll picked, so that the command reaches the one shown. Without one,
// the bus is asked afresh, and nothing is sent if that finds no track either.
void MprisPlayers::control(MediaCommand command) {
  std::string target;
  {
    std::lock_guard lock(mutex_);
    target = lastPlayer_;
  }
  if (target.empty()) {
    auto players = bus_->players();
    if (auto* p = pick(players)) target = p->busName;
  }
  if (!target.empty()) bus_->send(target, command);
}

std::string MprisPlayers::followedPlayer() {
  std::lock_guard lock(mutex_);
  return lastPlayer_;
}

}  // namespace brim

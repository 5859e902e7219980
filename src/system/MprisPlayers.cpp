#include "system/MprisPlayers.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace brim {
namespace {

constexpr const char* kSpotifyName = "org.mpris.MediaPlayer2.spotify";

// Desktop ids of the usual Linux music players and of Spotify.
constexpr const char* kMusicApps[] = {"org.gnome.Rhythmbox3", "rhythmbox", "org.gnome.Music", "org.kde.elisa",
                                      "org.gnome.Lollypop", "org.strawberrymusicplayer.strawberry", "audacious",
                                      "io.github.quodlibet.QuodLibet", "org.clementine_player.Clementine",
                                      "org.kde.amarok", "vlc", "org.videolan.VLC"};
constexpr const char* kSpotifyApps[] = {"spotify", "com.spotify.Client"};

bool reportsTrack(const MediaPlayerState& p) { return p.hasTrack && p.status != "Stopped" && !p.status.empty(); }

std::string pathOfFileUri(const std::string& uri) {
  if (uri.rfind("file://", 0) != 0) return {};
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

// Copies src over dst through a private temporary file and a rename, so a
// reader never sees half a cover.
bool copyFile(const std::string& src, const std::string& dst) {
  gchar* bytes = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(src.c_str(), &bytes, &len, nullptr)) return false;
  std::string tmp = dst + ".XXXXXX";
  int fd = g_mkstemp_full(tmp.data(), O_WRONLY | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (gsize off = 0; ok && off < len;) {
    ssize_t n = ::write(fd, bytes + off, len - off);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) off += static_cast<gsize>(n);
  }
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  g_free(bytes);
  if (ok) ok = ::rename(tmp.c_str(), dst.c_str()) == 0;
  if (!ok && fd >= 0) g_unlink(tmp.c_str());
  return ok;
}

}  // namespace

MprisPlayers::MprisPlayers(std::shared_ptr<MediaPlayers> bus, std::string artworkPath)
    : bus_(std::move(bus)), artworkPath_(std::move(artworkPath)) {}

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

const MediaPlayerState* MprisPlayers::pick(const std::vector<MediaPlayerState>& players) const {
  const MediaPlayerState* music = nullptr;
  const MediaPlayerState* spotify = nullptr;
  for (auto& p : players) {
    if (!reportsTrack(p)) continue;
    if (p.busName == kSpotifyName) {
      spotify = &p;
    } else if (!music || (music->status != "Playing" && p.status == "Playing")) {
      music = &p;
    }
  }
  return music ? music : spotify;
}

std::string MprisPlayers::artworkField(const MediaPlayerState& p, const std::string& key) {
  if (p.artUrl.rfind("http://", 0) == 0 || p.artUrl.rfind("https://", 0) == 0) return p.artUrl;
  auto src = pathOfFileUri(p.artUrl);
  if (src.empty() || artworkPath_.empty()) return {};
  // Copy again only when the cover or the track changed: players that reuse
  // one cover file rewrite it for each track.
  std::string stamp = p.artUrl + '\n' + key;
  std::lock_guard lock(mutex_);
  if (copiedFrom_ != stamp) {
    if (!copyFile(src, artworkPath_)) {
      copiedFrom_.clear();
      return {};
    }
    copiedFrom_ = stamp;
  }
  return "local:" + artworkPath_;
}

PlayerReply MprisPlayers::nowPlaying() {
  auto players = bus_->players();
  bool music = false, spotify = false;
  for (auto& p : players) (p.busName == kSpotifyName ? spotify : music) = true;
  const MediaPlayerState* p = pick(players);
  {
    std::lock_guard lock(mutex_);
    musicSeen_ = music;
    spotifySeen_ = spotify;
    lastPlayer_ = p ? p->busName : std::string();
  }
  PlayerReply reply;
  if (!p) return reply;
  reply.kind = PlayerReply::Kind::track;
  std::string artist;
  for (auto& a : p->artists) artist += (artist.empty() ? "" : ", ") + a;
  bool isSpotify = p->busName == kSpotifyName;
  reply.info = MusicInfo{p->status == "Playing", p->title, artist, isSpotify ? "Spotify" : "Music",
                         artworkField(*p, artist + "|" + p->title), p->position, p->length};
  reply.file = pathOfFileUri(p->url);
  return reply;
}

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

}  // namespace brim

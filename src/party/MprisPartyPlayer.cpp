#include "party/MprisPartyPlayer.h"

#include "base/GlibHandles.h"
#include "base/Text.h"
#include "platform/MediaPlayers.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace brim {
namespace {

std::string fileURI(const std::string& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  std::string out = uri ? uri.get() : "";
  return out;
}

// Players report the URL as they were given it, or as a plain path.
bool showsFile(const MediaPlayerState& p, const std::string& uri, const std::string& path) {
  if (p.url.empty()) return false;
  if (p.url == uri || p.url == path) return true;
  auto named = pathFromFileURL(p.url);
  return named && *named == path;
}

const MediaPlayerState* byName(const std::vector<MediaPlayerState>& list, const std::string& name) {
  for (auto& p : list)
    if (p.busName == name) return &p;
  return nullptr;
}

}  // namespace

MprisPartyPlayer::MprisPartyPlayer(std::shared_ptr<MediaPlayers> bus, std::string musicFolder,
                                   std::function<std::string()> followed)
    : bus_(std::move(bus)), folder_(std::move(musicFolder)), followed_(std::move(followed)) {}

std::string MprisPartyPlayer::defaultMusicFolder() {
  if (const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC)) return music;
  return std::string(g_get_home_dir()) + "/Music";
}

void MprisPartyPlayer::seekUntilThere(const std::string& name, const std::string& trackId, double position,
                                      std::chrono::steady_clock::time_point deadline, const std::stop_token& cancel) {
  // A seek made while the file is still opening can be lost: ask again until it shows.
  const auto began = std::chrono::steady_clock::now();
  do {
    const double target = position + Seconds(std::chrono::steady_clock::now() - began).count();
    bus_->setPosition(name, trackId, target);
    std::this_thread::sleep_for(kOpenPoll);
    auto list = bus_->players();
    const MediaPlayerState* p = byName(list, name);
    if (!p) return;
    if (std::abs(p->position - (position + Seconds(std::chrono::steady_clock::now() - began).count())) < 1) return;
  } while (std::chrono::steady_clock::now() < deadline && !cancel.stop_requested());
}

bool MprisPartyPlayer::waitForStatus(const std::string& name, const std::string& status, Seconds wait,
                                     const std::stop_token& cancel) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
  while (!cancel.stop_requested()) {
    auto list = bus_->players();
    const MediaPlayerState* p = byName(list, name);
    if (!p) return false;
    if (p->status == status) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kOpenPoll);
  }
  return false;
}

std::vector<std::string> MprisPartyPlayer::tryOrder(const std::vector<MediaPlayerState>& players,
                                                    const std::string& followed) {
  std::vector<std::string> says, unsaid;
  for (const auto& p : players) {
    if (p.webBrowser || !p.canControl || p.localAudio == LocalAudio::other) continue;
    auto& tier = p.localAudio == LocalAudio::says ? says : unsaid;
    if (p.busName == followed) tier.insert(tier.begin(), p.busName);
    else tier.push_back(p.busName);
  }
  says.insert(says.end(), unsaid.begin(), unsaid.end());
  return says;
}

PartyPlayer::Outcome MprisPartyPlayer::start(const Start& order) {
  const std::stop_token& cancel = order.cancel;
  if (cancel.stop_requested()) return Outcome::cancelled;
  auto players = bus_->players();
  if (players.empty()) return Outcome::unavailable;
  std::optional<std::string> path = order.library ? order.library->find(order.title, order.artist) : std::nullopt;
  if (!path) return Outcome::missing;
  const std::string uri = fileURI(*path);
  if (uri.empty()) return Outcome::missing;

  const auto names = tryOrder(players, followed_ ? followed_() : std::string());
  if (names.empty()) return Outcome::unavailable;

  for (const auto& name : names) {
    // A player plays what it opens: nothing is opened for a start given up.
    if (cancel.stop_requested()) return Outcome::cancelled;
    if (!bus_->openUri(name, uri)) continue;
    const auto opened = std::chrono::steady_clock::now();
    const auto deadline = opened + std::chrono::duration_cast<std::chrono::steady_clock::duration>(kOpenWait);
    bool reopened = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (cancel.stop_requested()) {
        bus_->send(name, MediaCommand::pause);
        return Outcome::cancelled;
      }
      auto now = bus_->players();
      const MediaPlayerState* p = byName(now, name);
      // A player that has only just come onto the bus may drop the open: asked once more.
      if (p && p->url.empty() && !reopened && Seconds(std::chrono::steady_clock::now() - opened) >= kReopenAfter) {
        reopened = true;
        bus_->openUri(name, uri);
      }
      // A seek made before the file has loaded is lost: wait until it plays.
      if (p && showsFile(*p, uri, *path) && (p->status == "Playing" || p->position > 0)) {
        seekUntilThere(name, p->trackId, order.position, deadline, cancel);
        // A pause, and a play after it when the host plays: the pause also
        // brings the status that some players report after opening up to date.
        // mpv may say "Stopped" while it plays the file it just opened, and a
        // play sent before its pause shows leaves it saying so for good.
        bus_->send(name, MediaCommand::pause);
        if (order.playing) waitForStatus(name, "Paused", kPauseShows, cancel);
        if (cancel.stop_requested()) return Outcome::cancelled;
        if (order.playing) {
          bus_->send(name, MediaCommand::play);
          // Given up between the look and the Play: paused again.
          if (cancel.stop_requested()) {
            bus_->send(name, MediaCommand::pause);
            return Outcome::cancelled;
          }
        }
        current_ = name;
        return Outcome::synced;
      }
      std::this_thread::sleep_for(kOpenPoll);
    }
  }
  return Outcome::missing;
}

void MprisPartyPlayer::correct(const Correction& c) {
  std::string name = current_;
  if (auto f = followed_ ? followed_() : std::string(); !f.empty()) name = f;
  if (name.empty()) return;
  if (c.play) bus_->send(name, *c.play ? MediaCommand::play : MediaCommand::pause);
  if (c.position) {
    auto list = bus_->players();
    if (const MediaPlayerState* p = byName(list, name)) bus_->setPosition(name, p->trackId, *c.position);
  }
}

}  // namespace brim

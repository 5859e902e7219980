#pragma once
// What SystemData's background jobs share with it. Jobs hold the core
// strongly and the model weakly: a result posted after the model is gone
// does nothing.
#include "system/PlayerBackend.h"
#include "system/SystemData.h"

#include <atomic>
#include <mutex>

namespace brim {

struct SystemData::Core {
  SystemPlatform platform;
  SystemSettings settings;
  std::unique_ptr<PlayerBackend> players;

  // Set on the main thread by one exchange, cleared by the job.
  std::atomic<bool> musicBusy{false};
  std::atomic<bool> apBusy{false};
  std::atomic<bool> calBusy{false};
  // The last reply the music poll published was "nothing": a repeat has nothing to tell.
  std::atomic<bool> toldNothing{false};

  std::string key() const {
    std::lock_guard lock(keyMutex_);
    return lastArtKey_;
  }
  void setKey(std::string k) {
    std::lock_guard lock(keyMutex_);
    lastArtKey_ = std::move(k);
  }
  bool isCurrent(const std::string& k) const {
    std::lock_guard lock(keyMutex_);
    return lastArtKey_ == k;
  }

 private:
  mutable std::mutex keyMutex_;
  std::string lastArtKey_;
};

// The track key: artist "|" title.
inline std::string trackKey(const std::string& artist, const std::string& title) { return artist + "|" + title; }

// Started by the music job on "vey.system" at a change of track.
// A cover file past this is no cover: the file is read whole on "vey.system".
inline constexpr std::size_t kMaxCoverBytes = 20u << 20;
// Side-car lyrics past this are no lyrics.
inline constexpr std::size_t kMaxLyricsBytes = 1u << 20;

void startArtworkLookup(std::shared_ptr<SystemData::Core> core, WeakPtr<SystemData> model, ArtworkSource source,
                        std::string artist, std::string title, std::string key);
void startLyricsLookup(std::shared_ptr<SystemData::Core> core, WeakPtr<SystemData> model, std::string file,
                       std::string artist, std::string title, double duration, std::string key);

}  // namespace brim

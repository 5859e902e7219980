/*
 * Builds a SystemData whose devices are in-memory doubles and whose web services are a local
 * server. Work runs on named worker queues and posts its results to the main queue, where they
 * wait until the test pumps queue_, usually through drain(). The fixture and the platform share
 * the doubles, so a test can change them after make(). GatedPlayers can stop a worker in mid-call,
 * which lets a test look at the state between request and answer.
 */
#pragma once
// A SystemData over the platform doubles, on a manual main queue.
#include "base/Http.h"
#include "base/ManualQueue.h"
#include "base/WorkQueue.h"
#include "support/Scratch.h"
#include "support/TestHttpServer.h"
#include "system/SystemData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>

namespace brim {

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads belong in brim, not
// brim::test.
inline void PrintTo(const ArtworkSource& a, std::ostream* os) {
  // Indexed by the enum's value: keep the order of the kinds and add an entry for each new one.
  const char* kinds[] = {"none", "file", "url"};
  *os << kinds[static_cast<int>(a.kind)] << "(\"" << a.location << "\")";
}

inline void PrintTo(const MusicInfo& m, std::ostream* os) {
  *os << "MusicInfo{" << m.playing << ", \"" << m.title << "\", \"" << m.artist << "\", \"" << m.source << "\", ";
  PrintTo(m.artworkURL, os);
  *os << ", " << m.position << ", " << m.duration << "}";
}

}  // namespace brim

namespace brim::test {

using namespace std::chrono_literals;

// Media players whose poll can be held until the test lets it go.
class GatedPlayers final : public MediaPlayers {
 public:
  std::vector<MediaPlayerState> players() override {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so calls() already includes a held poll.
    ++calls_;
    cv_.notify_all();
    // Waiting gives up the mutex, so setPlayers() works during a hold and the poll returns the new
    // list.
    cv_.wait(lock, [this] { return open_; });
    return list_;
  }
  // A held command shows as sending() == 1 with sent() empty; once released, both change under one
  // lock, so no reader finds it in neither.
  bool send(const std::string& busName, MediaCommand command) override {
    std::unique_lock lock(mutex_);
    ++sending_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return sendsOpen_; });
    --sending_;
    sent_.emplace_back(busName, command);
    return true;
  }
  bool openUri(const std::string&, const std::string&) override { return false; }
  bool setPosition(const std::string&, const std::string&, double) override { return false; }
  bool hasDesktopEntry(const std::string& id) const override {
    std::lock_guard lock(mutex_);
    return std::find(entries_.begin(), entries_.end(), id) != entries_.end();
  }
  std::optional<std::string> applicationName(const std::string& id) const override {
    std::lock_guard lock(mutex_);
    auto it = names_.find(id);
    if (it == names_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> defaultAudioPlayer() const override { return std::nullopt; }
  void setNames(std::map<std::string, std::string> names) {
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
  }

  void setPlayers(std::vector<MediaPlayerState> l) {
    std::lock_guard lock(mutex_);
    list_ = std::move(l);
  }
  void setEntries(std::vector<std::string> e) {
    std::lock_guard lock(mutex_);
    entries_ = std::move(e);
  }
  // A waiting poll rechecks open_ on waking, so hold() right after release() can catch it again.
  void hold() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    // Polls and sends wait on the same condition variable; notify_one could wake only the wrong
    // kind.
    cv_.notify_all();
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Commands are held at the player until the test lets them go.
  void holdSends() {
    std::lock_guard lock(mutex_);
    sendsOpen_ = false;
  }
  void releaseSends() {
    std::lock_guard lock(mutex_);
    sendsOpen_ = true;
    cv_.notify_all();
  }
  // Commands being sent right now (held ones included).
  int sending() const {
    std::lock_guard lock(mutex_);
    return sending_;
  }
  std::vector<std::pair<std::string, MediaCommand>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  // Guards every field below, as worker threads and the test both use them.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = true;
  bool sendsOpen_ = true;
  int calls_ = 0;
  int sending_ = 0;
  std::vector<MediaPlayerState> list_;
  std::vector<std::string> entries_;
  std::map<std::string, std::string> names_;
  std::vector<std::pair<std::string, MediaCommand>> sent_;
};

class SystemFixture : public ::testing::Test {
 protected:
  SystemFixture() : scoped_(queue_) {
    platform_.power = power_;
    platform_.players = players_;
    platform_.bluetooth = bluetooth_;
    platform_.calendar = calendar_;
    settings_.artworkPath = scratch_ / "vey_art.jpg";
    // Every outside service is the local test server (404 unless a test
    // gives a route).
    settings_.iTunesSearchBaseURL = server_.url("/itunes");
    settings_.lrclibBaseURL = server_.url("/lrclib");
    settings_.partyBaseURL = server_.url("/party");
    settings_.dropBaseURL = server_.url("/drop");
    settings_.castBaseURL = server_.url("/cast");
    settings_.makerURL = "https://brimlet.test";
  }
  ~SystemFixture() override {
    // Both gates must open before drain(), or a held worker would keep it waiting until its limit.
    players_->release();
    players_->releaseSends();
    drain();
    data_.reset();
  }

  std::shared_ptr<SystemData> make(std::optional<std::string> demo = std::nullopt) {
    data_ = std::make_shared<SystemData>(platform_, settings_, http_, demo);
    return data_;
  }

  // Waits until every job queued on "vey.system" and "vey.calendar" so far
  // has run and the results they posted have been applied.
  void drain() {
    // Calendar goes first: system work queued by its results is then still waited for, but not the
    // reverse.
    drainQueue("vey.calendar");
    drainQueue("vey.system");
  }
  void drainQueue(const char* label, Seconds limit = ManualQueue::kPeerWait) {
    // Shared with the jobs because they may still run after a timeout has ended this function.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The marker runs behind the jobs already queued, then lines up on the main queue behind their
    // results.
    WorkQueue::named(label).async([done] {
      MainQueue::main().post([done] { done->store(true); });
    });
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(queue_.runUntil([&] { return done->load(); }, limit)) << label;
  }

  // Members are destroyed in reverse order, so queue_ outlasts all that follow, including scoped_,
  // which is built from it.
  ManualQueue queue_;
  ScopedMainQueue scoped_;
  Scratch scratch_;
  TestHttpServer server_;
  HttpClient http_;  // outlives the model
  std::shared_ptr<FakePowerSupply> power_ = std::make_shared<FakePowerSupply>();
  std::shared_ptr<GatedPlayers> players_ = std::make_shared<GatedPlayers>();
  std::shared_ptr<FakeBluetoothBatteries> bluetooth_ = std::make_shared<FakeBluetoothBatteries>();
  std::shared_ptr<FakeCalendarStore> calendar_ = std::make_shared<FakeCalendarStore>();
  SystemPlatform platform_;
  SystemSettings settings_;
  std::shared_ptr<SystemData> data_;
};

inline MediaPlayerState player(std::string name, std::string status, std::string title, std::string artist,
                               double position = 0, double length = 0) {
  MediaPlayerState p;
  p.busName = "org.mpris.MediaPlayer2." + name;
  p.status = std::move(status);
  p.hasTrack = true;
  p.title = std::move(title);
  // An empty artist still gives a list of one empty string.
  p.artists = {std::move(artist)};
  p.position = position;
  p.length = length;
  return p;
}

}  // namespace brim::test

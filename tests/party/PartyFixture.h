#pragma once
// A party engine over a fake page, a system model over fake players and a
// player backend the test plays, on a manual main queue.
#include "base/ManualQueue.h"
#include "base/WorkQueue.h"
#include "party/PartyBridge.h"
#include "platform/BluetoothBatteries.h"
#include "platform/CalendarStore.h"
#include "platform/MediaPlayers.h"
#include "platform/PowerSupply.h"
#include "platform/Workspace.h"
#include "system/SystemData.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace brim::test {

// Records what the follower asks of the player; start() answers what the
// test set, and may be held until the test lets it go.
class RecordingPartyPlayer final : public PartyPlayer {
 public:
  bool isInstalled = true;
  Outcome answer = Outcome::synced;   // when no queued answer is left
  std::deque<Outcome> answers;        // one per start, in order

  bool installed() override { return isInstalled; }
  void newRoom() override { ++rooms_; }
  Outcome start(const Start& order) override {
    std::unique_lock lock(mutex_);
    starts_.push_back(order);
    cv_.wait(lock, [this] { return open_; });
    if (answers.empty()) return answer;
    Outcome o = answers.front();
    answers.pop_front();
    return o;
  }
  void correct(const Correction& c) override {
    std::lock_guard lock(mutex_);
    corrections_.push_back(c);
  }
  void setAnswers(std::deque<Outcome> a) {
    std::lock_guard lock(mutex_);
    answers = std::move(a);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  std::vector<Start> starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  std::vector<Correction> corrections() const {
    std::lock_guard lock(mutex_);
    return corrections_;
  }
  int rooms() const { return rooms_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = true;
  std::vector<Start> starts_;
  std::vector<Correction> corrections_;
  int rooms_ = 0;
};

struct PartyFixture {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWebViewFactory views;
  FakeWorkspace workspace;
  HttpClient http;  // outlives the bridge
  std::shared_ptr<FakeMediaPlayers> bus = std::make_shared<FakeMediaPlayers>();
  std::shared_ptr<SystemData> data;
  std::shared_ptr<RecordingPartyPlayer> player = std::make_shared<RecordingPartyPlayer>();
  std::unique_ptr<PartyBridge> bridge;

  // No store lookup unless a test names a server: a name to resolve would
  // leave a resolver thread running as the test process exits. players: the
  // system model's own (default: the fake bus); with them the model may be
  // started: its other facilities are fakes and its web services a closed
  // loopback port.
  explicit PartyFixture(std::string iTunes = "", std::shared_ptr<PartyPlayer> backend = nullptr,
                        std::shared_ptr<MediaPlayers> players = nullptr) {
    queue.setWallNow(kReferenceDate + std::chrono::hours(24 * 9000));
    SystemSettings settings;
    SystemPlatform platform{nullptr, bus, nullptr, nullptr};
    if (players) {
      platform = {std::make_shared<FakePowerSupply>(), players, std::make_shared<FakeBluetoothBatteries>(),
                  std::make_shared<FakeCalendarStore>()};
      for (auto* url : {&settings.iTunesSearchBaseURL, &settings.lrclibBaseURL, &settings.partyBaseURL,
                        &settings.dropBaseURL, &settings.castBaseURL, &settings.makerURL})
        *url = "http://127.0.0.1:9";
    }
    data = std::make_shared<SystemData>(platform, settings, http, std::nullopt);
    MediaPlayerState mpv;
    mpv.busName = "org.mpris.MediaPlayer2.mpv";
    mpv.status = "Playing";
    mpv.hasTrack = true;
    bus->list = {mpv};
    bridge = std::make_unique<PartyBridge>(data, views, PartySettings{"https://party.example.org", std::move(iTunes)},
                                           workspace, http, backend ? backend : player);
  }
  FakeWebView& page() { return *views.made.at(0); }
  void post(const std::string& json) { ASSERT_TRUE(page().post("veyParty", json)); }
  void ready() {
    post(R"({"type":"ready"})");
    queue.runPending();
  }
  // The scripts evaluated since the last call.
  std::vector<std::string> newScripts() {
    auto all = page().scripts();
    std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  // A guest in a connected room, page ready.
  void enterAsGuest() {
    ready();
    bridge->join("123456");
    queue.runPending();
    post(R"({"type":"joined"})");
    queue.runPending();
    newScripts();
  }
  // A music poll's result as the system model publishes it: sampled now.
  void publish(MusicInfo m) {
    data->positionSampledAt = queue.wallNow();
    data->music = std::move(m);
  }
  void remote(const std::string& payload) {
    post(R"({"type":"remote-state","payload":)" + payload + "}");
    queue.runPending();
  }
  // Waits for the library and the sync queue's work to come back.
  void settle() {
    queue.runUntil([&] { return bridge->syncBusy() == 0 && !bridge->scanning(); });
    queue.runPending();
  }

 private:
  std::size_t seen_ = 0;
};

}  // namespace brim::test

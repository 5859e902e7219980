// The party engine in real web views: a party page on 127.0.0.1 whose rooms
// run on a Socket.IO server of the tests (tests/party/rooms), a host and a
// guest engine in this one process.
#include "PartyFixture.h"
#include "platform/WebKitWebView.h"
#include "support/NodeServer.h"
#include "support/Scratch.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>

namespace brim {
namespace {

using Phase = PartyBridge::Phase;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using test::RecordingPartyPlayer;

// Runs whole parties through real web views: each engine loads the page from the rooms server, and
// what one side does reaches the other through that server. A test makes its sides with side(),
// sets the host's music by hand in place of a poll, and waits with runFor() for a phase, a member
// count or a line the server logged. The sides share one main queue, one view factory and one HTTP
// client. Nothing arrives unless the loop turns, so whatever depends on the page or the other side
// is waited for before it is checked.
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.host";

MusicInfo track(bool playing, double position, double duration) {
  MusicInfo m;
  m.playing = playing;
  m.title = "Song";
  m.artist = "Band";
  m.position = position;
  m.duration = duration;
  return m;
}

// One side of a party: its system model over fake players, its engine over a
// real web view.
struct Side {
  std::shared_ptr<FakeMediaPlayers> bus = std::make_shared<FakeMediaPlayers>();
  std::shared_ptr<SystemData> data;
  std::shared_ptr<RecordingPartyPlayer> player = std::make_shared<RecordingPartyPlayer>();
  // Declared last, so it is destroyed first, while the model and the player it was built on are
  // still there.
  std::unique_ptr<PartyBridge> bridge;
};

class PartyPageWebKitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(std::string(brim::paths::kRelayDir) + "/node_modules/socket.io"))
        << "run npm ci in " << brim::paths::kRelayDir << " (scripts/test.sh does)";
    // The port is known once the server has started, and serviceURL() puts it into every engine's
    // settings, so this comes before the first side().
    ASSERT_NE(rooms.start(), 0) << "the rooms server did not start";
    queue.setWallNow(kReferenceDate + std::chrono::hours(24 * 9000));
  }
  void TearDown() override {
    // The engines go while the queue, views and client still exist; the turn after it runs what
    // their end has left on the queue.
    sides.clear();
    queue.runPending();
  }

  std::string serviceURL() const { return "http://127.0.0.1:" + std::to_string(rooms.port()); }

  Side& side() {
    // Each side is held by pointer, so the reference given out stays good when a second side makes
    // the vector grow.
    auto& s = *sides.emplace_back(std::make_unique<Side>());
    MediaPlayerState playing;
    playing.busName = kPlayer;
    playing.status = "Playing";
    playing.hasTrack = true;
    // A playing player with a track gives the host's engine something to send a guest's request
    // to; its bus name is what the test finds in the sent commands.
    s.bus->list = {playing};
    s.data = std::make_shared<SystemData>(SystemPlatform{nullptr, s.bus, nullptr, nullptr}, SystemSettings{}, http, std::nullopt);
    // The empty second setting names no store server, so no lookup goes out to one.
    s.bridge = std::make_unique<PartyBridge>(s.data, views, PartySettings{serviceURL(), ""}, workspace, http, s.player);
    return s;
  }

  // Real time on the virtual clock: the loop turns and the clock follows the
  // wall clock, so the engine's debounce runs as it would.
  // Two pages starting at once on a loaded machine may take a while.
  bool runFor(const std::function<bool()>& pred, double seconds = ManualQueue::kPeerWait.count()) {
    auto start = Clock::now();
    auto last = start;
    while (true) {
      if (pred()) return true;
      queue.runUntil(pred, Seconds{0.02});
      auto now = Clock::now();
      // The queue's clock does not move by itself. Each turn of up to 20 ms adds the time that
      // really passed, so a delay in the engine falls due after about that much real time.
      queue.advance(std::chrono::duration<double>(now - last));
      last = now;
      // Asked once more at the end, because the last advance may have run the very work the caller
      // waits for.
      if (std::chrono::duration<double>(now - start).count() > seconds) return pred();
    }
  }

  std::vector<Json> events(const std::string& name) const {
    std::vector<Json> out;
    // A line with no event field counts as having an empty name and is passed over. The order of
    // the log is kept, so index 0 is the earliest event.
    for (auto& l : rooms.lines())
      if (l.value("event", "") == name) out.push_back(l);
    return out;
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  test::Scratch scratch;
  // rooms.js does not lie beside the installed modules, so NODE_PATH tells Node where to find
  // socket.io. The scratch folder is handed in and has to be declared before this.
  test::NodeServer rooms{scratch, std::string(brim::paths::kSourceDir) + "/tests/party/rooms/rooms.js",
                         {"NODE_PATH=" + std::string(brim::paths::kRelayDir) + "/node_modules"}, "rooms"};
  WebKitWebViewFactory views;
  FakeWorkspace workspace;
  HttpClient http;  // outlives the bridges
  std::vector<std::unique_ptr<Side>> sides;
};

TEST_F(PartyPageWebKitTest, HostingBeforeThePageIsReadyJoinsTheRoomOnce) {
  auto& host = side();
  host.data->music = track(false, 62, 214);
  // Proves that the page is not ready yet, so the call to host() below has to be kept until it is.
  ASSERT_EQ(*host.bridge->phase, Phase::loading);
  host.bridge->host();
  ASSERT_TRUE(runFor([&] { return *host.bridge->phase == Phase::connected; })) << "the room was never joined";
  const std::string code = *host.bridge->code;
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(*host.bridge->mode, "host");
  // The host's track reaches the room after the join: a positive signal
  // that everything the page was told has arrived.
  ASSERT_TRUE(runFor([&] { return !events("state").empty(); }));
  auto joins = events("join");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0]["code"], code);
  // The track is paused, so its position stands still and can be compared exactly, however long
  // the join took.
  EXPECT_EQ(events("state")[0]["state"],
            Json({{"state", "paused"}, {"track", "Song"}, {"artist", "Band"}, {"position", 62}, {"duration", 214}}));
  EXPECT_TRUE(runFor([&] { return *host.bridge->members == 1; }));
}

TEST_F(PartyPageWebKitTest, AGuestFollowsTheHostAndItsPauseReachesTheHostsPlayer) {
  auto& host = side();
  auto& guest = side();
  // Set before the music, since a playing track's position is counted on from this time.
  host.data->positionSampledAt = queue.wallNow();
  host.data->music = track(true, 20, 200);
  // Both pages are ready before anyone hosts, unlike in the test above, so this one covers the
  // plain order of calls.
  ASSERT_TRUE(runFor([&] { return *host.bridge->phase == Phase::idle && *guest.bridge->phase == Phase::idle; }))
      << "phases " << int(*host.bridge->phase) << " and " << int(*guest.bridge->phase) << " (0 is idle)";
  host.bridge->host();
  ASSERT_TRUE(runFor([&] { return *host.bridge->phase == Phase::connected; }));
  guest.bridge->join(*host.bridge->code);
  ASSERT_TRUE(runFor([&] { return *guest.bridge->phase == Phase::connected && guest.bridge->remoteMusic->has_value(); }))
      << "the guest never heard the host's track";

  // Refers into the published value, so it is read before the loop turns again; the later checks
  // fetch remoteMusic anew.
  const auto& m = **guest.bridge->remoteMusic;
  EXPECT_EQ(m.title, "Song");
  EXPECT_EQ(m.artist, "Band");
  EXPECT_TRUE(m.playing);
  // Where the host's player is by then, in whole seconds, however long the room took.
  EXPECT_NEAR(m.position, 20 + Seconds(m.sampledAt - *host.data->positionSampledAt).count(), 1);
  EXPECT_EQ(m.duration, 200);
  EXPECT_EQ(*guest.bridge->mode, "guest");
  EXPECT_TRUE(runFor([&] { return *host.bridge->members == 2 && *guest.bridge->members == 2; }));
  // The guest's player was asked to start that track.
  ASSERT_TRUE(runFor([&] { return *guest.bridge->playback == PartyBridge::LocalPlayback::synced; }));
  ASSERT_EQ(guest.player->starts().size(), 1u);
  EXPECT_EQ(guest.player->starts()[0].title, "Song");
  EXPECT_EQ(guest.player->starts()[0].artist, "Band");
  EXPECT_TRUE(host.player->starts().empty()) << "the host follows nobody";

  guest.bridge->action("paused");
  ASSERT_TRUE(runFor([&] { return !host.bus->sentCommands().empty(); })) << "the request never reached the host";
  // Exactly one command, addressed to the player on the host's own bus: the request was neither
  // repeated nor sent elsewhere.
  EXPECT_EQ(host.bus->sentCommands(), (std::vector<std::pair<std::string, MediaCommand>>{{kPlayer, MediaCommand::pause}}));
  EXPECT_TRUE(guest.bus->sentCommands().empty()) << "a guest's request is for the host's player only";

  // The host's player paused: the guest hears it.
  host.data->music = track(false, 24, 200);
  ASSERT_TRUE(runFor([&] { return guest.bridge->remoteMusic->has_value() && !(*guest.bridge->remoteMusic)->playing; }));
  EXPECT_EQ((*guest.bridge->remoteMusic)->position, 24);
}

TEST_F(PartyPageWebKitTest, AGuestArrivingLateGetsTheStateTheRoomKept) {
  auto& host = side();
  host.data->music = track(false, 83.5, 214);
  host.bridge->host();
  // The state is with the room before the guest's side is even built, so the guest was not there
  // to hear it sent.
  ASSERT_TRUE(runFor([&] { return !events("state").empty(); }));
  auto& guest = side();
  guest.bridge->join(*host.bridge->code);
  ASSERT_TRUE(runFor([&] { return guest.bridge->remoteMusic->has_value(); }));
  EXPECT_FALSE((*guest.bridge->remoteMusic)->playing);
  // 83.5 arrives as 84: positions are rounded to whole seconds, not cut off.
  EXPECT_EQ((*guest.bridge->remoteMusic)->position, 84);
}

TEST_F(PartyPageWebKitTest, APageThatReloadsItselfInARoomJoinsItAgain) {
  auto& host = side();
  host.bridge->host();
  ASSERT_TRUE(runFor([&] { return *host.bridge->phase == Phase::connected; }));
  const std::string code = *host.bridge->code;
  // The test calls neither host() nor join() again, so the second join in the log comes from the
  // reload alone.
  host.bridge->webView().evaluate("location.reload()");
  ASSERT_TRUE(runFor([&] { return events("join").size() == 2; })) << "the reloaded page never joined";
  auto joins = events("join");
  EXPECT_EQ(joins[1]["code"], code);
  EXPECT_EQ(*host.bridge->code, code);
  EXPECT_EQ(*host.bridge->phase, Phase::connected);
}

TEST_F(PartyPageWebKitTest, LeavingEmptiesTheRoomForTheOthers) {
  auto& host = side();
  auto& guest = side();
  host.bridge->host();
  ASSERT_TRUE(runFor([&] { return *host.bridge->phase == Phase::connected; }));
  guest.bridge->join(*host.bridge->code);
  // Both sides have to count two first. The host also counts one before the guest arrives, and the
  // wait after leave() would then pass too early.
  ASSERT_TRUE(runFor([&] { return *host.bridge->members == 2 && *guest.bridge->members == 2; }));
  guest.bridge->leave();
  ASSERT_TRUE(runFor([&] { return *host.bridge->members == 1; }));
  // Leaving also clears the guest's own side: no phase, code or member count of the old room stays
  // behind.
  EXPECT_EQ(*guest.bridge->phase, Phase::idle);
  EXPECT_EQ(*guest.bridge->code, "");
  EXPECT_EQ(*guest.bridge->members, 0);
}

}  // namespace
}  // namespace brim

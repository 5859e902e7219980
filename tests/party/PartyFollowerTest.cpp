// The guest follower over a player the test plays: when it starts a track,
// when it corrects, and which answers it keeps.
#include "PartyFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace brim {
namespace {

using test::PartyFixture;
using Playback = PartyBridge::LocalPlayback;
using namespace std::chrono_literals;

// Plays host states into a guest's engine and checks which orders reach the recording player and
// which outcome ends up in playback. A state with a new track queues a start; a repeat of the same
// track is compared with the guest's own music and may give a correction instead. The tests set
// that own music by hand, and hold the player to look at the engine while a start is still
// running. Starts run off the main queue, so settle() has to bring their answers back before
// playback is checked.
MusicInfo localMusic(bool playing, double position, std::string title = "Song") {
  MusicInfo m;
  m.playing = playing;
  m.title = std::move(title);
  // Not the host's "Band", yet the tests expect corrections for this music: the artist plays no
  // part in deciding whether the guest is on the host's track.
  m.artist = "Someone else";
  m.position = position;
  m.duration = 300;
  return m;
}

TEST(PartyFollower, ANewTrackStartsOneSecondAheadOfTheHost) {
  PartyFixture f;
  f.enterAsGuest();
  f.remote(R"({"track":"Song","artist":"Band","state":"paused","position":30,"duration":200})");
  f.settle();
  auto starts = f.player->starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].title, "Song");
  EXPECT_EQ(starts[0].artist, "Band");
  // 30 + 1: the lead is added for a paused track as well, and the pause travels in the order's own
  // flag.
  EXPECT_DOUBLE_EQ(starts[0].position, 31);
  EXPECT_FALSE(starts[0].playing);
  EXPECT_EQ(*f.bridge->playback, Playback::synced);
}

TEST(PartyFollower, OutcomesOfTheStart) {
  struct Case {
    const char* name;
    bool installed;
    PartyPlayer::Outcome answer;
    Playback expected;
    std::size_t starts;
  };
  const Case cases[] = {
      {"found", true, PartyPlayer::Outcome::synced, Playback::synced, 1},
      {"not in the library", true, PartyPlayer::Outcome::missing, Playback::missing, 1},
      {"no player on the bus", true, PartyPlayer::Outcome::unavailable, Playback::unavailable, 1},
      {"no player installed", false, PartyPlayer::Outcome::synced, Playback::unavailable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartyFixture f;
    f.player->isInstalled = c.installed;
    f.player->answer = c.answer;
    f.enterAsGuest();
    f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":30})");
    f.settle();
    EXPECT_EQ(*f.bridge->playback, c.expected);
    // In the last row the player is not installed, so no order is made and the row's synced answer
    // goes unused; unavailable comes from the engine itself.
    EXPECT_EQ(f.player->starts().size(), c.starts);
  }
}

TEST(PartyFollower, CorrectsOnlyPastFourSecondsAndThePlayState) {
  struct Case {
    const char* name;
    bool hostPlaying;
    bool localPlaying;
    double localBehind;  // seconds behind the target
    std::optional<bool> play;
    bool moves;
  };
  const Case cases[] = {
      {"3.9 s behind", true, true, 3.9, std::nullopt, false},
      {"4.1 s behind", true, true, 4.1, std::nullopt, true},
      {"4.1 s ahead", true, true, -4.1, std::nullopt, true},
      {"host paused, guest plays, near", false, true, 1, false, false},
      {"host paused, guest plays, far", false, true, 10, false, true},
      {"host plays, guest paused", true, false, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartyFixture f;
    f.enterAsGuest();
    const std::string state = c.hostPlaying ? "playing" : "paused";
    f.remote(R"({"track":"Song","artist":"Band","state":")" + state + R"(","position":100,"duration":300})");
    f.settle();
    // A correction needs a start that was answered synced, and one that has finished, so both are
    // made sure of before the guest's music is set.
    ASSERT_EQ(*f.bridge->playback, Playback::synced);
    // The guest's player, sampled now; the target is the host's position + 0.4 s.
    f.data->positionSampledAt = f.queue.wallNow();
    // 3.9 s behind puts the guest at 96.5, which is left alone; 4.1 s behind puts it at 96.3,
    // which is moved to 100.4. A negative value puts the guest ahead: -4.1 gives 104.5.
    f.data->music = localMusic(c.localPlaying, 100.4 - c.localBehind);
    // The same track again, so that this state is compared with the guest's music and does not
    // start anything.
    f.remote(R"({"track":"Song","artist":"Band","state":")" + state + R"(","position":100,"duration":300})");
    f.settle();
    auto corrections = f.player->corrections();
    // Asks whether a play state is expected at all, not which one: an expected pause holds false
    // and still counts as a correction.
    if (!c.play && !c.moves) {
      EXPECT_TRUE(corrections.empty());
      continue;
    }
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_EQ(corrections[0].play, c.play);
    if (c.moves) {
      ASSERT_TRUE(corrections[0].position);
      // The move goes to the target itself, 0.4 s past the host's position, also in the row where
      // the host is paused.
      EXPECT_NEAR(*corrections[0].position, 100.4, 1e-9);
    } else {
      EXPECT_FALSE(corrections[0].position);
    }
  }
}

TEST(PartyFollower, LocalPositionRunsOnWhileTheGuestPlays) {
  PartyFixture f;
  f.enterAsGuest();
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":100,"duration":300})");
  f.settle();
  // Read 3 s ago at 97.4: it is at 100.4 now, on target.
  f.data->positionSampledAt = f.queue.wallNow() - 3s;
  f.data->music = localMusic(true, 97.4);
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":100,"duration":300})");
  f.settle();
  EXPECT_TRUE(f.player->corrections().empty());
}

TEST(PartyFollower, NoCorrectionForAnotherTitleOrWhileAJobRuns) {
  PartyFixture f;
  f.enterAsGuest();
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":100})");
  f.settle();
  f.data->positionSampledAt = f.queue.wallNow();
  // At 5 against a target of 100.4 this would be far enough off to correct if the title were the
  // host's.
  f.data->music = localMusic(true, 5, "Other");
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":100})");
  f.settle();
  EXPECT_TRUE(f.player->corrections().empty()) << "the guest plays something else";

  // A new track's start is held: the states that come meanwhile correct nothing.
  f.player->hold();
  f.remote(R"({"track":"Next","artist":"Band","state":"playing","position":0})");
  // 50 against a target of 0.4, with the right title: the running start is what keeps this from
  // being corrected.
  f.data->music = localMusic(true, 50, "Next");
  f.remote(R"({"track":"Next","artist":"Band","state":"playing","position":0})");
  // Still the one start: the repeated state has added no work of its own.
  EXPECT_EQ(f.bridge->syncBusy(), 1);
  // The release has to come before settle(), which waits for the sync work to reach zero and could
  // not see that while the start is held.
  f.player->release();
  f.settle();
  EXPECT_TRUE(f.player->corrections().empty());
}

TEST(PartyFollower, AnOvertakenStartIsDropped) {
  PartyFixture f;
  f.enterAsGuest();
  std::vector<Playback> seen;
  auto watch = f.bridge->playback.observe([&](const Playback& p) { seen.push_back(p); });
  // Answers are handed out in the order the starts return, so the first track would get synced and
  // the second missing.
  f.player->setAnswers({PartyPlayer::Outcome::synced, PartyPlayer::Outcome::missing});
  f.player->hold();
  f.remote(R"({"track":"First","artist":"Band","state":"playing","position":0})");
  f.remote(R"({"track":"Second","artist":"Band","state":"playing","position":0})");
  EXPECT_EQ(f.bridge->syncBusy(), 2) << "a start is forced past the running one";
  f.player->release();
  f.settle();
  EXPECT_EQ(f.player->starts().size(), 2u);
  // The list would begin with synced if the first start's answer had been published before the
  // second's.
  EXPECT_EQ(seen, (std::vector<Playback>{Playback::missing})) << "only the second start's answer counts";
}

TEST(PartyFollower, LeaveANewRoomOrANewerTrackCancelsTheStart) {
  struct Case {
    const char* name;
    std::function<void(PartyFixture&)> then;
    bool cancelled;
    Playback after;  // the first start answers synced, a second one missing
  };
  const Case cases[] = {
      {"leave", [](PartyFixture& f) { f.bridge->leave(); }, true, Playback::idle},
      {"a new room", [](PartyFixture& f) { f.bridge->join("654321"); f.queue.runPending(); }, true, Playback::idle},
      {"a newer track", [](PartyFixture& f) { f.remote(R"({"track":"Next","artist":"Band","state":"playing","position":0})"); },
       true, Playback::missing},
      {"the same track again", [](PartyFixture& f) { f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":2})"); },
       false, Playback::synced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartyFixture f;
    f.enterAsGuest();
    f.player->setAnswers({PartyPlayer::Outcome::synced, PartyPlayer::Outcome::missing});
    f.player->hold();
    f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":0})");
    // The player records an order before it blocks, so one recorded start means that it is now
    // waiting inside start(). Acting earlier could cancel work that has not begun, and there would
    // be no order to look at below.
    ASSERT_TRUE(f.queue.runUntil([&] { return f.player->starts().size() == 1; }));
    // At once, while the start runs on its queue.
    c.then(f);
    // Looked at before the release, so the stop request reaches a start that is still running. The
    // recorded order is a copy, but its cancel shares the stop state with the one the engine
    // holds.
    EXPECT_EQ(f.player->starts()[0].cancel.stop_requested(), c.cancelled);
    f.player->release();
    f.settle();
    EXPECT_EQ(*f.bridge->playback, c.after) << "a cancelled start's answer is dropped";
  }
}

TEST(PartyFollower, APlayerThatComesLateStartsWhereTheHostIsThen) {
  PartyFixture f;
  // Two looks find no player. The third finds the queue of answers empty and falls back to the
  // player's default, synced.
  f.player->setAnswers({PartyPlayer::Outcome::unavailable, PartyPlayer::Outcome::unavailable});
  f.enterAsGuest();
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":30,"duration":200})");
  f.settle();
  EXPECT_EQ(*f.bridge->playback, Playback::unavailable);
  // Advancing the clock makes the next look due; settle() then waits for the start it puts on the
  // sync queue.
  f.queue.advance(PartyBridge::kPlayerWait);
  f.settle();
  EXPECT_EQ(*f.bridge->playback, Playback::unavailable);
  // A player is there now: the next look starts the track where the host is.
  f.queue.advance(PartyBridge::kPlayerWait);
  f.settle();
  EXPECT_EQ(*f.bridge->playback, Playback::synced);
  auto starts = f.player->starts();
  ASSERT_EQ(starts.size(), 3u);
  // The host has played on for two waits since it reported 30, and the usual second of lead comes
  // on top. Sending the reported position again would start the guest two waits too early in the
  // track.
  EXPECT_DOUBLE_EQ(starts[2].position, 30 + 2 * PartyBridge::kPlayerWait.count() + 1);
  EXPECT_TRUE(starts[2].playing);
  f.queue.advance(10s);
  f.settle();
  EXPECT_EQ(f.player->starts().size(), 3u) << "no more looks once it plays";

  // Leaving ends the wait.
  PartyFixture g;
  // Set as the default and not as a queued answer, so each further look would again find no player
  // and the wait would go on if leaving did not end it.
  g.player->answer = PartyPlayer::Outcome::unavailable;
  g.enterAsGuest();
  g.remote(R"({"track":"Song","artist":"Band","state":"playing","position":30})");
  g.settle();
  g.bridge->leave();
  g.queue.advance(10s);
  g.settle();
  EXPECT_EQ(g.player->starts().size(), 1u);
}

TEST(PartyFollower, MissingAndUnavailableTracksGetNoCorrections) {
  PartyFixture f;
  f.player->answer = PartyPlayer::Outcome::missing;
  f.enterAsGuest();
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":100})");
  f.settle();
  f.data->positionSampledAt = f.queue.wallNow();
  // Paused at 0 while the host plays at 100: both the play state and the position differ, so a
  // synced track would be corrected here. The start count below shows that the repeat does not try
  // the missing track again either.
  f.data->music = localMusic(false, 0);
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":100})");
  f.settle();
  EXPECT_TRUE(f.player->corrections().empty());
  EXPECT_EQ(f.player->starts().size(), 1u);
}

TEST(PartyFollower, NumIsOneDecimalNeverNegative) {
  struct Case {
    double x;
    const char* text;
  };
  // A negative number, a NaN and an infinity all come out as 0.0, so the text stays a plain number
  // in each case.
  const Case cases[] = {{-2, "0.0"}, {7, "7.0"}, {12.34, "12.3"}, {31, "31.0"}, {std::nan(""), "0.0"}, {INFINITY, "0.0"}};
  for (const auto& c : cases) EXPECT_EQ(PartyBridge::num(c.x), c.text) << c.x;
}

}  // namespace
}  // namespace brim

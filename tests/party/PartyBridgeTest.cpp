/*
 * Drives PartyBridge through PartyFixture and checks both directions of its traffic: the scripts
 * it sends to the hidden page and the messages the page posts back. The bridge puts much of its
 * work off to later turns of the queue, so a test calls it or posts a message, then uses
 * runPending() for the next turn or advance() to move time, and only then reads the published
 * values. newScripts() gives what was sent since the last reading, while page().scripts() gives
 * the page's list, so tests read away the scripts of their own setup first. The cases follow a
 * room from loading and joining through host state, guest requests and remote state to leaving and
 * unloading.
 */
#include "party/PartyBridge.h"

#include "PartyFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

namespace brim {
namespace {

using test::PartyFixture;
using PartyPhase = PartyBridge::Phase;
using namespace std::chrono_literals;

MusicInfo track(bool playing, double position, double duration, std::string title = "Song", std::string artist = "Band") {
  MusicInfo m;
  m.playing = playing;
  m.title = std::move(title);
  m.artist = std::move(artist);
  m.position = position;
  m.duration = duration;
  return m;
}

// A hosted room the page has joined, with the scripts sent so far read.
void hostAJoinedRoom(PartyFixture& f) {
  f.ready();
  f.bridge->host();
  f.queue.runPending();
  f.post(R"({"type":"joined"})");
  f.queue.runPending();
  // Reading here uses up the join script, so the caller's next newScripts() holds only what its
  // own steps caused.
  f.newScripts();
}

TEST(PartyBridge, LoadsItsHiddenPageAndBecomesIdleOnReady) {
  PartyFixture f;
  EXPECT_EQ(f.page().loads, (std::vector<std::string>{"https://party.example.org/brimlet-party-bridge.html"}));
  EXPECT_FALSE(f.page().config.mediaPlaysWithoutUserAction);
  EXPECT_EQ(*f.bridge->phase, PartyPhase::loading);
  f.post(R"({"type":"ready"})");
  EXPECT_EQ(*f.bridge->phase, PartyPhase::loading) << "handled on a later turn";
  f.queue.runPending();
  EXPECT_EQ(*f.bridge->phase, PartyPhase::idle);
}

TEST(PartyBridge, HostBeforeReadyJoinsOnceWithTheLatestCode) {
  PartyFixture f;
  f.bridge->host();
  EXPECT_EQ(*f.bridge->code, "") << "published only after host() returned";
  f.queue.runPending();
  const std::string first = *f.bridge->code;
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(*f.bridge->mode, "host");
  EXPECT_EQ(*f.bridge->phase, PartyPhase::hosting);
  // Hosting again before the page is ready draws a new code and replaces the waiting join, so the
  // single script expected below must carry the second code.
  f.bridge->host();
  f.queue.runPending();
  const std::string second = *f.bridge->code;
  EXPECT_TRUE(f.page().scripts().empty()) << "the page is not ready yet";
  f.ready();
  EXPECT_EQ(f.page().scripts(), (std::vector<std::string>{"veyParty.join(\"" + second + "\")"}));
  EXPECT_EQ(*f.bridge->phase, PartyPhase::hosting) << "ready leaves a room phase alone";
}

TEST(PartyBridge, JoinPassesTheCodeAsAStringLiteral) {
  PartyFixture f;
  // The quotes inside the code have to arrive escaped as \" or the text would end the literal
  // early and the rest would run as script. The raw string below shows those backslashes as the
  // page gets them.
  f.bridge->join("42\"); alert(1); (\"");
  f.queue.runPending();
  EXPECT_EQ(*f.bridge->mode, "guest");
  EXPECT_EQ(*f.bridge->phase, PartyPhase::joining);
  f.ready();
  EXPECT_EQ(f.page().scripts(), (std::vector<std::string>{R"(veyParty.join("42\"); alert(1); (\""))"}));
}

TEST(PartyBridge, RoomCodesAreSixDigitsWithoutLeadingZero) {
  // One draw proves little: if all six digits were drawn freely, a leading zero would turn up
  // about once in ten codes. Over 2000 draws such a slip shows.
  for (int i = 0; i < 2000; ++i) {
    auto c = PartyBridge::gen();
    ASSERT_EQ(c.size(), 6u) << c;
    ASSERT_NE(c[0], '0') << c;
    ASSERT_TRUE(std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << c;
  }
}

TEST(PartyBridge, AReloadedPageInARoomIsJoinedAgain) {
  PartyFixture f;
  f.ready();
  f.bridge->host();
  f.queue.runPending();
  const std::string code = *f.bridge->code;
  f.post(R"({"type":"joined"})");
  f.queue.runPending();
  f.newScripts();
  f.ready();  // the page came back by itself
  EXPECT_EQ(f.newScripts(), (std::vector<std::string>{"veyParty.join(\"" + code + "\")"}));
  // The second ready rejoins with the same code but leaves the phase at connected.
  EXPECT_EQ(*f.bridge->phase, PartyPhase::connected);

  // A ready that runs a kept join does not join twice; out of a room, nothing.
  f.bridge->leave();
  f.queue.runPending();
  // Reads away the leave script, so that the emptiness checked below is about the ready alone.
  f.newScripts();
  f.ready();
  EXPECT_TRUE(f.newScripts().empty());
}

TEST(PartyBridge, HostStateIsSentOnJoinedAndOnlyWhenItChanges) {
  PartyFixture f;
  // Published before there is a room, and still sent later: joined itself sends the current track.
  // No time is advanced before the check, so this send does not wait out the quiet period that
  // track changes go through. 83.5 becomes 84 and 200.4 becomes 200.
  f.publish(track(false, 83.5, 200.4));
  f.ready();
  f.bridge->host();
  f.queue.runPending();
  f.newScripts();
  f.post(R"({"type":"joined"})");
  f.queue.runPending();
  EXPECT_EQ(f.newScripts(),
            (std::vector<std::string>{
                R"(veyParty.setState({"artist":"Band","duration":200,"position":84,"state":"paused","track":"Song"}))"}));
  f.post(R"({"type":"joined"})");
  f.queue.runPending();
  f.publish(track(false, 83.5, 200.4));  // the next poll, unchanged
  // One second is well past the quarter-second wait, so a resend would have shown by now. The
  // track is paused, so its position does not move and the state stays equal to the last one sent.
  f.queue.advance(1s);
  EXPECT_TRUE(f.newScripts().empty());

  // Leaving forgets the last state sent. Without that, the unchanged track would count as already
  // known and the new room would get no state.
  f.bridge->leave();
  f.queue.runPending();
  f.bridge->host();
  f.queue.runPending();
  f.post(R"({"type":"joined"})");
  f.queue.runPending();
  auto again = f.newScripts();
  ASSERT_EQ(again.size(), 3u);  // leave, join, setState
  // rfind with start 0 can match only at the very beginning, so this is a "starts with" check.
  EXPECT_EQ(again[2].rfind("veyParty.setState(", 0), 0u);
}

TEST(PartyBridge, HostStateRoundsAndLeavesOutWhatIsNotThere) {
  struct Case {
    const char* name;
    double position, duration;
    const char* json;
  };
  // A duration of 0 or infinity drops the field from the JSON, while a position that is not a
  // number is sent as 0. No time is advanced between publish and joined, so the rounding is tested
  // on the position as published: 83.5 gives 84, 83.49 gives 83.
  const Case cases[] = {
      {"halves away from zero", 83.5, 0, R"({"artist":"Band","position":84,"state":"playing","track":"Song"})"},
      {"below a half", 83.49, 0, R"({"artist":"Band","position":83,"state":"playing","track":"Song"})"},
      {"duration rounded", 10, 214.5, R"({"artist":"Band","duration":215,"position":10,"state":"playing","track":"Song"})"},
      {"no position", std::nan(""), 100, R"({"artist":"Band","duration":100,"position":0,"state":"playing","track":"Song"})"},
      {"endless duration", 5, INFINITY, R"({"artist":"Band","position":5,"state":"playing","track":"Song"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartyFixture f;
    f.publish(track(true, c.position, c.duration));
    f.ready();
    f.bridge->host();
    f.queue.runPending();
    f.newScripts();
    f.post(R"({"type":"joined"})");
    f.queue.runPending();
    EXPECT_EQ(f.newScripts(), (std::vector<std::string>{std::string("veyParty.setState(") + c.json + ")"}));
  }
}

TEST(PartyBridge, TrackChangesReachThePageAfterAQuarterSecondOfQuiet) {
  PartyFixture f;
  hostAJoinedRoom(f);  // no track yet: nothing was sent
  f.publish(track(true, 10, 100));
  f.queue.advance(0.2s);
  f.publish(track(true, 12, 100));
  f.queue.advance(0.2s);
  // 0.4 s after the first track but only 0.2 s after the second, so a wait counted from the first
  // would already have sent.
  EXPECT_TRUE(f.newScripts().empty()) << "a newer value restarts the wait";
  // Now 0.26 s after the second track. Its live position is about 12.26, which still rounds to 12.
  f.queue.advance(0.06s);
  auto sent = f.newScripts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(R"("position":12)"), std::string::npos) << sent[0];
}

TEST(PartyBridge, APlayingHostTellsItsLivePositionEveryTwoSeconds) {
  PartyFixture f;
  hostAJoinedRoom(f);
  // One poll, then nothing: the system model publishes a steady track once.
  f.publish(track(true, 10, 100));
  f.queue.advance(0.25s);
  // Cuts the number out of each new state script: 11 is the length of "position": with its quotes
  // and colon, and the number ends at the next comma, which is there because "state" follows. A
  // script without a position is returned whole, so an unexpected leave or join shows up in the
  // comparison. Each call also uses up the scripts it reads.
  auto position = [&] {
    std::vector<std::string> out;
    for (auto& s : f.newScripts()) {
      auto at = s.find(R"("position":)");
      out.push_back(at == std::string::npos ? s : s.substr(at + 11, s.find(',', at) - at - 11));
    }
    return out;
  };
  EXPECT_EQ(position(), (std::vector<std::string>{"10"}));
  // The two seconds count from the send at 0.25 s, not from the publish. The next state is due at
  // 2.25 s, when the live position of 12.25 rounds to 12.
  f.queue.advance(1.9s);
  EXPECT_TRUE(position().empty());
  f.queue.advance(0.1s);
  EXPECT_EQ(position(), (std::vector<std::string>{"12"}));
  f.queue.advance(4s);
  EXPECT_EQ(position(), (std::vector<std::string>{"14", "16"}));

  // Paused at 16.4: sent once, then nothing however long it stays.
  f.publish(track(false, 16.4, 100));
  f.queue.advance(0.25s);
  EXPECT_EQ(position(), (std::vector<std::string>{"16"}));
  f.queue.advance(10s);
  EXPECT_TRUE(position().empty());

  // Playing again near the end: the last state is the duration, then no more.
  f.publish(track(true, 97, 100));
  f.queue.advance(0.25s);
  // Sends fall due at 97.25, 99.25 and 101.25, the last capped to the duration of 100. After that
  // the state no longer changes, so the remaining ticks send nothing.
  f.queue.advance(10s);
  EXPECT_EQ(position(), (std::vector<std::string>{"97", "99", "100"}));

  f.publish(track(true, 10, 100));
  f.queue.advance(0.25s);
  EXPECT_EQ(position().size(), 1u);
  f.bridge->leave();
  f.queue.advance(10s);
  EXPECT_EQ(f.newScripts(), (std::vector<std::string>{"veyParty.leave()"})) << "no state after leaving";
}

TEST(PartyBridge, NothingIsSentByAGuestOrBeforeTheRoom) {
  PartyFixture f;
  f.publish(track(true, 10, 100));
  f.ready();
  // Longer than the quarter-second wait, so a track held back only by that wait would have been
  // sent by the end of it.
  f.queue.advance(1s);
  f.enterAsGuest();
  f.publish(track(true, 14, 100));
  f.queue.advance(1s);
  EXPECT_TRUE(f.newScripts().empty());
}

TEST(PartyBridge, MembersTakesOnlyIntegralCountsClamped) {
  struct Case {
    const char* count;
    int expected;
  };
  // A string, a fraction or null counts as 0 and is not converted or cut: "4" does not give 4, nor
  // 2.5 give 2. Whole numbers are clamped to the range 0 to INT_MAX. The message is handled even
  // though no room has been entered.
  const Case cases[] = {{"3", 3},  {"\"4\"", 0}, {"2.5", 0}, {"-5", 0}, {"99999999999", INT_MAX}, {"null", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    PartyFixture f;
    f.post(std::string(R"({"type":"members","count":)") + c.count + "}");
    f.queue.runPending();
    EXPECT_EQ(*f.bridge->members, c.expected);
  }
}

TEST(PartyBridge, ActionsRunOnTheHostsPlayerOnlyWhileHosting) {
  struct Case {
    const char* mode;
    const char* state;
    std::vector<MediaCommand> sent;
  };
  // "playing", "paused" and "skip" map to play, pause and next. An unknown word such as "stop"
  // sends nothing, and neither does a known one when the mode is guest or empty.
  const Case cases[] = {
      {"host", "playing", {MediaCommand::play}},
      {"host", "paused", {MediaCommand::pause}},
      {"host", "skip", {MediaCommand::next}},
      {"host", "stop", {}},
      {"guest", "playing", {}},
      {"", "playing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.state);
    PartyFixture f;
    f.ready();
    if (std::string(c.mode) == "host") f.bridge->host();
    if (std::string(c.mode) == "guest") f.bridge->join("111111");
    f.queue.runPending();
    f.post(std::string(R"({"type":"action","state":")") + c.state + "\"}");
    f.queue.runPending();
    // A marker command after it tells when the first has gone through.
    f.data->controlMusic("previous track");
    // The empty check must come first, since back() on an empty list is undefined.
    ASSERT_TRUE(f.queue.runUntil([&] { return !f.bus->sentCommands().empty() && f.bus->sentCommands().back().second == MediaCommand::previous; }));
    std::vector<MediaCommand> sent;
    // None of the actions in the table maps to previous, so leaving it out removes the marker and
    // nothing under test.
    for (auto& [bus, cmd] : f.bus->sentCommands())
      if (cmd != MediaCommand::previous) sent.push_back(cmd);
    EXPECT_EQ(sent, c.sent);
  }
}

TEST(PartyBridge, GuestRequestsOnTheHostRunOneAtATimeAndKeepOnlyTheLatestWaiting) {
  PartyFixture f;
  f.ready();
  f.bridge->host();
  f.queue.runPending();
  for (const char* s : {"playing", "paused", "skip"}) f.post(std::string(R"({"type":"action","state":")") + s + "\"}");
  // All three are handled in this one turn: the first runs, "skip" waits, "paused" is dropped.
  f.queue.runPending();
  ASSERT_TRUE(f.queue.runUntil([&] { return f.bus->sentCommands().size() >= 2; }));
  f.queue.runPending();
  // The marker closes the list: had "paused" been kept, its command would stand among the three
  // and break the exact comparison.
  f.data->controlMusic("previous track");
  ASSERT_TRUE(f.queue.runUntil([&] { return f.bus->sentCommands().size() >= 3; }));
  std::vector<MediaCommand> sent;
  for (auto& [bus, cmd] : f.bus->sentCommands()) sent.push_back(cmd);
  EXPECT_EQ(sent, (std::vector<MediaCommand>{MediaCommand::play, MediaCommand::next, MediaCommand::previous}));
}

TEST(PartyBridge, RemoteStateIsReadOnlyByAGuest) {
  PartyFixture f;
  f.ready();
  f.bridge->host();
  f.queue.runPending();
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":3})");
  EXPECT_FALSE(*f.bridge->remoteMusic);
  f.bridge->join("123456");
  f.queue.runPending();
  // The same payload as before, so only the change from host to guest can explain the different
  // result.
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":3})");
  EXPECT_TRUE(*f.bridge->remoteMusic);
}

TEST(PartyBridge, RemoteStateFieldsAreReadAsTheirTypesAllow) {
  struct Case {
    const char* name;
    const char* payload;
    std::optional<PartyBridge::RemoteMusic> expected;
  };
  // The payloads carry no time, yet every expected record ends in t0: the bridge stamps the state
  // on receipt, and the fixture's clock is expected to stand at this moment.
  const WallTime t0 = kReferenceDate + std::chrono::hours(24 * 9000);
  const std::string longTitle(400, 'a');
  // The table below keeps only a pointer into this string, so it has to be a named local that
  // outlives the loop.
  const std::string longPayload = R"({"track":")" + longTitle + R"(","artist":"B","state":"paused"})";
  // Only the exact word "playing" counts as playing, so "Playing" reads as paused. A number of the
  // wrong type, or null, becomes 0 without spoiling the record, but a missing artist or a payload
  // that is no object gives no record. Control characters are removed from the text, U+009B
  // included, and a title of 400 characters is cut to 300.
  const Case cases[] = {
      {"all fields", R"({"track":"Song","artist":"Band","state":"playing","position":20.5,"duration":214})",
       PartyBridge::RemoteMusic{"Song", "Band", true, 20.5, 214, t0}},
      {"no position", R"({"track":"Song","artist":"Band","state":"paused"})",
       PartyBridge::RemoteMusic{"Song", "Band", false, 0, 0, t0}},
      {"other state", R"({"track":"Song","artist":"Band","state":"Playing","position":"7"})",
       PartyBridge::RemoteMusic{"Song", "Band", false, 0, 0, t0}},
      {"null numbers", R"({"track":"S","artist":"B","state":"playing","position":null,"duration":null})",
       PartyBridge::RemoteMusic{"S", "B", true, 0, 0, t0}},
      {"control characters", R"({"track":"So\u0000n\u0007g\n","artist":"Ba\u009bnd","state":"paused"})",
       PartyBridge::RemoteMusic{"Song", "Band", false, 0, 0, t0}},
      {"long title", longPayload.c_str(), PartyBridge::RemoteMusic{std::string(300, 'a'), "B", false, 0, 0, t0}},
      {"missing artist", R"({"track":"Song","state":"playing"})", std::nullopt},
      {"payload not a record", R"("Song")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartyFixture f;
    f.enterAsGuest();
    f.remote(c.payload);
    EXPECT_EQ(*f.bridge->remoteMusic, c.expected);
  }
}

TEST(PartyBridge, LivePositionRunsOnlyWhilePlayingAndStopsAtTheEnd) {
  const WallTime t0 = kReferenceDate + std::chrono::hours(1);
  struct Case {
    const char* name;
    PartyBridge::RemoteMusic m;
    double after;
    double expected;
  };
  // While playing, the result is the sampled position plus the time since t0, capped only if a
  // duration is known: 195 + 10 gives 200 with a duration of 200, but 205 with a duration of 0.
  // There is no floor, so three seconds before the sample gives 1 - 3 = -2.
  const Case cases[] = {
      {"playing", {"S", "A", true, 50, 200, t0}, 10, 60},
      {"paused", {"S", "A", false, 50, 200, t0}, 10, 50},
      {"capped", {"S", "A", true, 195, 200, t0}, 10, 200},
      {"no duration", {"S", "A", true, 195, 0, t0}, 10, 205},
      {"before the sample", {"S", "A", true, 1, 0, t0}, -3, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fractional seconds are cast to the system clock's own tick, so that the sum is again a
    // time point of that clock.
    EXPECT_DOUBLE_EQ(c.m.livePosition(t0 + std::chrono::duration_cast<std::chrono::system_clock::duration>(Seconds(c.after))),
                     c.expected);
  }
}

TEST(PartyBridge, EnteringARoomClearsWhatTheLastOneLeft) {
  PartyFixture f;
  f.enterAsGuest();
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":3})");
  f.settle();
  ASSERT_EQ(*f.bridge->playback, PartyBridge::LocalPlayback::synced);
  f.bridge->host();
  f.queue.runPending();
  EXPECT_FALSE(*f.bridge->remoteMusic);
  EXPECT_EQ(*f.bridge->playback, PartyBridge::LocalPlayback::idle);
  EXPECT_FALSE(*f.bridge->storeURL);
  // The same track in a new room is a new track again.
  f.bridge->join("222222");
  f.queue.runPending();
  f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":3})");
  f.settle();
  // One start for each room. If the old track were still remembered, the second room's identical
  // state would not start the player again.
  EXPECT_EQ(f.player->starts().size(), 2u);
}

// Outside a room the page holds nothing the lobby shows: it ends once the
// tab has been away a while, and loads again when the tab comes back.
TEST(PartyBridge, OutsideARoomThePageRestsOnceTheTabHasLeftAndLoadsAgainWithIt) {
  PartyFixture f;
  f.bridge->setOnScreen(true);
  f.ready();
  f.bridge->setOnScreen(false);
  // Stops just short of the limit, so the next 0.1 s shows that the page ends at kRestAfter and
  // not earlier.
  f.queue.advance(PartyBridge::kRestAfter - 0.1s);
  EXPECT_EQ(f.page().unloads, 0);
  f.queue.advance(0.1s);
  EXPECT_EQ(f.page().unloads, 1);
  EXPECT_EQ(*f.bridge->phase, PartyPhase::idle);
  f.queue.advance(PartyBridge::kRestAfter * 100);
  EXPECT_EQ(f.page().unloads, 1) << "ended once";
  EXPECT_EQ(f.page().loads.size(), 1u) << "a rested page stays unloaded";
  f.bridge->leave();
  EXPECT_TRUE(f.page().scripts().empty()) << "a rested page is in no room";

  f.bridge->setOnScreen(true);
  f.bridge->start();
  // The repeated start() must not load a second time: the total is two loads, the first one and
  // this return.
  f.bridge->start();
  EXPECT_EQ(f.page().loads.size(), 2u);
  f.ready();
  EXPECT_EQ(*f.bridge->phase, PartyPhase::idle);
  f.queue.advance(PartyBridge::kRestAfter * 10);
  EXPECT_EQ(f.page().unloads, 1) << "on screen, it runs on";
}

TEST(PartyBridge, ARoomKeepsThePageAndARoomOpenedWhileItRestsLoadsIt) {
  struct Case {
    const char* name;
    std::function<void(PartyFixture&)> during;  // while the tab is away, before the wait is over
    int unloads;                                // long after
  };
  // A failed join still counts as being in a room, so the page stays. Leaving the room makes the
  // page free to rest again, and the long wait afterwards ends it once.
  const Case cases[] = {
      {"nothing", [](PartyFixture&) {}, 1},
      {"a room is hosted", [](PartyFixture& f) { f.bridge->host(); }, 0},
      {"a room is joined", [](PartyFixture& f) { f.bridge->join("123456"); }, 0},
      {"a room the page could not join", [](PartyFixture& f) {
         f.bridge->join("123456");
         // The join has to take effect before the error comes, so that the error meets a bridge
         // already in a room.
         f.queue.runPending();
         f.post(R"({"type":"error"})");
       }, 0},
      {"a room is left", [](PartyFixture& f) {
         f.bridge->host();
         f.queue.runPending();
         f.bridge->leave();
       }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartyFixture f;
    f.ready();
    // The tab was never put on screen, so the wait is already running. Half of it is used up here,
    // which lets each case step in before the page would end.
    f.queue.advance(PartyBridge::kRestAfter / 2);
    c.during(f);
    f.queue.advance(PartyBridge::kRestAfter * 10);
    EXPECT_EQ(f.page().unloads, c.unloads);
  }

  // The friends panel opens a room after the page rested: it loads, and joins once ready.
  PartyFixture f;
  f.ready();
  f.queue.advance(PartyBridge::kRestAfter);
  ASSERT_EQ(f.page().unloads, 1);
  f.bridge->host();
  f.queue.runPending();
  // Hosting alone brings the page back, with no start() and no tab on screen. The join is held
  // until this new load reports ready.
  EXPECT_EQ(f.page().loads.size(), 2u);
  EXPECT_EQ(*f.bridge->phase, PartyPhase::hosting);
  f.ready();
  EXPECT_EQ(f.page().scripts(), (std::vector<std::string>{"veyParty.join(\"" + *f.bridge->code + "\")"}));
}

TEST(PartyBridge, LeaveCallsThePageAtOnceAndClearsOnTheNextTurn) {
  PartyFixture f;
  f.bridge->join("123456");
  f.queue.runPending();
  // The page has not reported ready, so the join is still held and never appears among the
  // scripts. Leave is not held back that way. The published code stays at its old value until the
  // next turn.
  f.bridge->leave();
  EXPECT_EQ(f.page().scripts(), (std::vector<std::string>{"veyParty.leave()"}));
  EXPECT_EQ(*f.bridge->code, "123456");
  f.queue.runPending();
  EXPECT_EQ(*f.bridge->code, "");
  EXPECT_EQ(*f.bridge->mode, "");
  EXPECT_EQ(*f.bridge->phase, PartyPhase::idle);
}

TEST(PartyBridge, ErrorOnlyChangesThePhase) {
  PartyFixture f;
  f.ready();
  f.bridge->join("654321");
  f.queue.runPending();
  // Both messages are handled in the one turn below, in the order posted. The error leaves the
  // code and the count of 2 as they were.
  f.post(R"({"type":"members","count":2})");
  f.post(R"({"type":"error"})");
  f.queue.runPending();
  EXPECT_EQ(*f.bridge->phase, PartyPhase::error);
  EXPECT_EQ(*f.bridge->code, "654321");
  EXPECT_EQ(*f.bridge->members, 2);
}

TEST(PartyBridge, GuestTransportRequestsGoToThePageAtOnce) {
  PartyFixture f;
  // Neither a ready page nor a room nor a turn of the queue is needed. The && in the script makes
  // the call do nothing on a page whose veyParty has no action function.
  f.bridge->action("skip");
  EXPECT_EQ(f.page().scripts(), (std::vector<std::string>{R"(veyParty.action && veyParty.action("skip"))"}));
}

}  // namespace
}  // namespace brim

// The relay connection over the scripted websocket, in virtual time.
#include "FriendFixture.h"

#include "support/Json.h"

namespace brim {
namespace {

using Json = nlohmann::json;

// No SetUp here: each test builds the bridge and connects at the point it needs, so that the first
// frames and connections can be checked too.
class RelayTest : public test::FriendFixture {};

// The relay address keeps the host and port of the drop service and replaces path and query.
TEST(RelayURL, FollowsTheDropServiceHost) {
  struct Case {
    const char* drop;
    // Empty when the drop address gives no relay.
    std::optional<std::string> relay;
  };
  const std::vector<Case> cases = {
      {"https://drop.brimlet.app", "wss://drop.brimlet.app/socket.io/?EIO=4&transport=websocket"},
      {"https://drop.test:8443/page/x?y", "wss://drop.test:8443/socket.io/?EIO=4&transport=websocket"},
      {"http://127.0.0.1:5123", "ws://127.0.0.1:5123/socket.io/?EIO=4&transport=websocket"},
      {"http://[::1]:80/", "ws://[::1]:80/socket.io/?EIO=4&transport=websocket"},
      {"http://drop.test", std::nullopt},
      {"ftp://drop.test", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drop);
    EXPECT_EQ(FriendBridge::relayURL(c.drop), c.relay);
  }
}

// Without a name the bridge doesn't connect, and a send must still answer its callback, at once
// and with false.
TEST_F(RelayTest, NoNameNoConnectionAndSendsAnswerFalse) {
  make();
  EXPECT_TRUE(sockets->connections.empty());
  std::vector<bool> got;
  // With a partner set, the false answer can't be due to a missing partner.
  bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
  bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
  EXPECT_EQ(got, (std::vector<bool>{false}));
  EXPECT_TRUE(sockets->connections.empty());
}

TEST_F(RelayTest, AnOfflineRelayNeverConnects) {
  // A plain http host gives no relay address, so even saving a name opens no socket.
  make("http://drop.test");
  bridge->saveName("Noé");
  EXPECT_TRUE(sockets->connections.empty());
  // The result starts as true, so the false expected at the end can only come from the callback.
  bool answered = false, result = true;
  bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
  bridge->sendTavoliLove([&](bool ok) { answered = true, result = ok; });
  EXPECT_TRUE(answered);
  EXPECT_FALSE(result);
}

// One connection takes all these frames in turn. None of them may take the bridge offline or start
// a new connection, not even the malformed ones or the close packet.
TEST_F(RelayTest, FramesInFramesOut) {
  struct Case {
    const char* name;
    std::string frame;
    // Sends the frame as binary: the "2" that gets a "3" as text gets no reply this way.
    bool binary;
    // The frames the bridge must send in reply, in order.
    std::vector<std::string> out;
    bool online;
  };
  const std::vector<Case> cases = {
      {"open packet", R"(0{"sid":"a","pingInterval":25000})", false, {"40"}, true},
      {"ping", "2", false, {"3"}, true},
      {"empty frame", "", false, {}, true},
      {"binary frame", "2", true, {}, true},
      {"close packet", "1", false, {}, true},
      {"pong", "3", false, {}, true},
      {"noop", "6", false, {}, true},
      {"socket.io disconnect", "41", false, {}, true},
      {"binary event", "45-[\"friend-msg\",{}]", false, {}, true},
      {"malformed event", "42[\"friend-msg\",", false, {}, true},
      {"empty message", "4", false, {}, true},
  };
  make();
  online();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws().sent.clear();
    if (c.binary)
      ws().binary(c.frame);
    else
      ws().text(c.frame);
    EXPECT_EQ(ws().texts(), c.out);
    EXPECT_EQ(*bridge->online, c.online);
    EXPECT_EQ(sockets->connections.size(), 1u);
  }
}

// The open packet is answered with "40", and the bridge counts as online only when the server
// sends its own "40" back. Then it subscribes to its code.
TEST_F(RelayTest, ConnectAcknowledgementSubscribesAndGreetsThePartner) {
  make();
  bridge->saveName("Noé");
  ws().open();
  ws().text("0{}");
  EXPECT_FALSE(*bridge->online);
  ws().text("40");
  ASSERT_TRUE(*bridge->online);
  EXPECT_EQ(ws().texts(), (std::vector<std::string>{"40", "42[\"friend-listen\",\"" + *bridge->myCode + "\"]"}));

  // With a partner and a kept tap: hello first, then the tap, with the next ids.
  defaults->set("VeyTavoliLoveWaiting", queue.wallNow());
  bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
  // Saving the name makes a new connection, so the handshake and the greeting run again, this time
  // with a partner.
  bridge->saveName("Noé");
  ws().open();
  ws().text("0{}");
  ws().text("40");
  auto ev = events();
  ASSERT_EQ(ev.size(), 3u);
  // The first event is the subscription, which takes no id, so the hello gets id 1 and the tap id
  // 2.
  EXPECT_EQ(ev[1].ack, 1);
  EXPECT_EQ(ev[1].args, Json::parse(R"(["friend-send",{"to":"654321","msg":{"type":"notch_hello","name":"Noé"}}])"));
  EXPECT_EQ(ev[2].ack, 2);
  EXPECT_EQ(ev[2].args[1]["msg"], Json::parse(R"({"type":"notch_love","name":"Noé"})"));
}

// Only the event "friend-msg" with an object as its first argument reaches the dispatcher; further
// arguments are ignored.
TEST_F(RelayTest, FriendMessagesReachTheDispatcherWithOrWithoutAnAckID) {
  make();
  online();
  ws().text(R"(42["friend-msg",{"type":"friend_request","name":"A","code":"111111"}])");
  // Here 42 marks the event and 17 is the ack id the relay put before the array.
  ws().text(R"(4217["friend-msg",{"type":"friend_request","name":"B","code":"222222"},"extra"])");
  ws().text(R"(42["other",{"type":"friend_request","name":"C","code":"333333"}])");
  ws().text(R"(42["friend-msg","not an object"])");
  ws().text(R"(42["friend-msg"])");
  ASSERT_EQ(bridge->incomingRequests->size(), 2u);
  EXPECT_EQ((*bridge->incomingRequests)[1].code, "222222");
  EXPECT_TRUE(ws().texts().empty()) << "a relay's ack request is never answered";
}

// Success needs the boolean true as the first element of the answer. An empty, missing or
// unreadable body and the string "true" count as failure, and the callback still runs.
TEST_F(RelayTest, AcknowledgementsAnswerOnce) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<bool> result;
  };
  const std::vector<Case> cases = {
      {"true", "[true]", true},
      {"false", "[false]", false},
      {"empty array", "[]", false},
      {"bare", "", false},
      {"not JSON", "[tru", false},
      {"true then more", "[true,{\"x\":1}]", true},
      {"string true", "[\"true\"]", false},
  };
  make();
  online();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> got;
    // A second request waits at the same time, so the answer has to find the right one by its id.
    bridge->sendCastRequest("654321", "C1");
    bridge->sendTavoliLove(nullptr);  // no partner: sends nothing
    // The partner is set just for this send and removed after it, so that the tap with the null
    // callback sends nothing in the next round either.
    bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
    bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
    bridge->tavoli = std::nullopt;
    auto ev = events();
    // Frames pile up over the rounds, hence a minimum here and the last event for the id.
    ASSERT_GE(ev.size(), 2u);
    std::int64_t id = ev.back().ack;
    ws().text("43" + std::to_string(id) + c.body);
    ack(id, "[true]");  // a second answer finds nothing
    // Longer than the six-second limit on answers: if the request were still waiting, its timeout
    // would add a second result.
    queue.advance(Seconds{7});
    EXPECT_EQ(got, (std::vector<bool>{*c.result}));
  }
}

// A frame with a bad id must not answer the request that waits under id 1.
TEST_F(RelayTest, IDsThatAreNotPlainDecimalsAreIgnored) {
  make();
  online();
  std::vector<bool> got;
  bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
  bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
  ASSERT_EQ(events().back().ack, 1);
  // No id, a letter before the digit, twenty digits, an Arabic-Indic 1 and a minus sign. Reading
  // the Arabic digit as 1 or skipping the sign would wrongly match the waiting request.
  for (std::string frame : {"43[true]", "43x1[true]", "4301234567890123456789[true]", "43١[true]", "43-1[true]"}) {
    SCOPED_TRACE(frame);
    ws().text(frame);
    EXPECT_TRUE(got.empty());
  }
  // 43 followed by id 1. The answer arrives, so the request was still waiting after the bad
  // frames.
  ws().text("431[true]");
  EXPECT_EQ(got, (std::vector<bool>{true}));
}

// A request can end by answer, time limit or lost connection. Whichever comes first runs the
// callback, and the others then find nothing.
TEST_F(RelayTest, EachCallbackOnceAcrossLimitDropAndLateAck) {
  make();
  online();
  bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
  std::vector<std::string> got;
  bridge->sendTavoliLove([&](bool ok) { got.push_back(std::string("limit:") + (ok ? "t" : "f")); });
  // The limit is six seconds: silent at 5.9, answered with false by 6.1.
  queue.advance(Seconds{5.9});
  EXPECT_TRUE(got.empty());
  queue.advance(Seconds{0.2});
  ASSERT_EQ(got.size(), 1u);
  ack(1);  // late
  bridge->sendTavoliLove([&](bool ok) { got.push_back(std::string("drop:") + (ok ? "t" : "f")); });
  // The drop answers the waiting request at once. The ack and the ten seconds after it must not
  // answer it again.
  ws().closeByPeer();
  ack(2);
  queue.advance(Seconds{10});
  EXPECT_EQ(got, (std::vector<std::string>{"limit:f", "drop:f"}));
  EXPECT_FALSE(*bridge->online);
}

// Ids are not reset with a new connection, so a number used on the old one can't be mistaken for a
// new request.
TEST_F(RelayTest, AckIDsGrowAcrossReconnections) {
  make();
  online();
  bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
  bridge->sendNuveloMaj("calin");
  EXPECT_EQ(events().back().ack, 1);
  ws().fail();
  // Two seconds is the first wait before reconnecting.
  queue.advance(Seconds{2});
  ASSERT_EQ(sockets->connections.size(), 2u);
  ws().open();
  ws().text("0{}");
  ws().text("40");
  bridge->sendNuveloMaj("calin");
  EXPECT_EQ(events().back().ack, 3) << "the hello took 2";
}

// The wait doubles with each failure until the server's "40" confirms a connection; merely opening
// a socket in between is not what this test resets it with.
TEST_F(RelayTest, BackOffDoublesToAMinuteAndResetsOnAck) {
  make();
  online();
  // Time moves in whole seconds, so the measured waits can be compared exactly.
  std::vector<double> waits;
  for (int i = 0; i < 7; ++i) {
    std::size_t before = sockets->connections.size();
    ws().fail();
    double start = queue.now().count();
    while (sockets->connections.size() == before) queue.advance(Seconds{1});
    waits.push_back(queue.now().count() - start);
  }
  // From 2 to 32 the wait doubles; the next would be 64 and is held at 60.
  EXPECT_EQ(waits, (std::vector<double>{2, 4, 8, 16, 32, 60, 60}));
  ws().open();
  ws().text("0{}");
  ws().text("40");
  std::size_t before = sockets->connections.size();
  ws().fail();
  // After a confirmed connection the wait is back at 2 s: nothing at 1.9, a new connection at 2.0.
  queue.advance(Seconds{1.9});
  EXPECT_EQ(sockets->connections.size(), before);
  queue.advance(Seconds{0.1});
  EXPECT_EQ(sockets->connections.size(), before + 1);
}

// Every view that shows the bridge is built again when it announces a
// change: a retry that fails while offline changes nothing on screen.
TEST_F(RelayTest, ARetryThatFailsWhileOfflineAnnouncesNoChange) {
  make();
  online();
  int changes = 0;
  auto sub = bridge->objectWillChange.connect([&] { ++changes; });
  ws().fail();
  EXPECT_FALSE(*bridge->online);
  EXPECT_EQ(changes, 1) << "going offline is a change";
  // Each round waits for the next retry and lets it fail before the handshake, so the bridge stays
  // offline throughout.
  for (int i = 0; i < 4; ++i) {
    const std::size_t before = sockets->connections.size();
    while (sockets->connections.size() == before) queue.advance(Seconds{1});
    ws().fail();
  }
  // The first connection and four retries.
  EXPECT_EQ(sockets->connections.size(), 5u);
  EXPECT_EQ(changes, 1) << "four failed retries";
  while (sockets->connections.size() == 5u) queue.advance(Seconds{1});
  ws().open();
  ws().text("0{}");
  ws().text("40");
  EXPECT_TRUE(*bridge->online);
  // Coming back online is the second and last change announced.
  EXPECT_EQ(changes, 2);
}

TEST_F(RelayTest, ConnectErrorAndCloseDrop) {
  for (std::string how : {"44{\"message\":\"no\"}", "close"}) {
    SCOPED_TRACE(how);
    // The sockets outlive the bridge of the previous round, so the list is emptied for the counts
    // to start again.
    sockets->connections.clear();
    make();
    online();
    std::vector<bool> got;
    bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
    bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
    if (how == "close")
      ws().closeByPeer(1000);
    else
      ws().text(how);
    // A refused connect and a close, even with the normal code 1000, are handled alike: offline,
    // the waiting tap answered with false, and a new connection after 2 s.
    EXPECT_FALSE(*bridge->online);
    EXPECT_EQ(got, (std::vector<bool>{false}));
    EXPECT_TRUE(ws().ended);
    queue.advance(Seconds{2});
    EXPECT_EQ(sockets->connections.size(), 2u);
    // The bridge goes before the next round builds another on the same fixture.
    bridge.reset();
  }
}

// A send without a live connection isn't queued: it answers false at once. What differs is its
// effect on the connection.
TEST_F(RelayTest, SendsWhileConnectingOrWaiting) {
  make();
  bridge->saveName("Noé");
  bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
  std::vector<bool> got;
  bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
  EXPECT_EQ(got, (std::vector<bool>{false}));
  EXPECT_EQ(sockets->connections.size(), 1u) << "a connection under way is not replaced";
  // The failure leaves the bridge waiting 2 s before its next try.
  ws().fail();
  EXPECT_EQ(sockets->connections.size(), 1u);
  bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
  EXPECT_EQ(got, (std::vector<bool>{false, false}));
  EXPECT_EQ(sockets->connections.size(), 2u) << "a send while waiting connects at once";
  // Long enough to pass the 2 s wait, yet short of the 20 s allowed for the open packet, so a
  // third connection could only come from the old timer.
  queue.advance(Seconds{5});
  EXPECT_EQ(sockets->connections.size(), 2u) << "the scheduled reconnection was cancelled";
}

TEST_F(RelayTest, EventsOfAReplacedConnectionAreIgnored) {
  make();
  online();
  // Keeps the first connection reachable, since ws() follows the newest one.
  auto old = sockets->connections[0];
  bridge->saveName("Noé");  // replaces the connection
  ASSERT_EQ(sockets->connections.size(), 2u);
  // 1001 is the websocket close code for an endpoint going away.
  EXPECT_EQ(old->closedWith, 1001);
  EXPECT_TRUE(*bridge->online) << "connect() leaves online as it was";
  ws().open();
  ws().text("0{}");
  ws().text("40");
  // The old connection's late events (a double that ignores close) change nothing.
  old->ended = false;
  old->isOpen = true;
  // On the current connection either of these would take the bridge offline and schedule a retry.
  old->text("44");
  old->closeByPeer();
  EXPECT_TRUE(*bridge->online);
  EXPECT_EQ(sockets->connections.size(), 2u);
}

// A failed send is reported later through the queue, so by then the connection may have been
// replaced. The report must count for the connection it came from.
TEST_F(RelayTest, ASendErrorDropsOnlyItsOwnConnection) {
  make();
  online();
  bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
  // A failure reported for the first connection after it was replaced.
  ws().failSends(true);
  bridge->sendNuveloMaj("x");
  bridge->saveName("Noé");
  ws().open();
  ws().text("0{}");
  ws().text("40");
  // The failure of "x" arrives now, when the new connection is already online.
  queue.runPending();
  EXPECT_TRUE(*bridge->online);
  EXPECT_EQ(sockets->connections.size(), 2u);
  // On the current one it drops.
  ws().failSends(true);
  bridge->sendNuveloMaj("y");
  queue.runPending();
  EXPECT_FALSE(*bridge->online);
}

// The bridge treats a silent connection as lost after ping interval plus ping timeout, here 1000 +
// 1000 ms = 2 s.
TEST_F(RelayTest, SilenceDropsAfterPingIntervalAndTimeout) {
  make();
  online(R"({"sid":"s","pingInterval":1000,"pingTimeout":1000})");
  queue.advance(Seconds{1.5});
  ws().text("2");  // every frame restarts the wait
  // The ping at 1.5 s moves the deadline from 2 to 3.5 s. At 3.4 s the bridge is still online, at
  // 3.6 s it is not.
  queue.advance(Seconds{1.9});
  EXPECT_TRUE(*bridge->online);
  queue.advance(Seconds{0.2});
  EXPECT_FALSE(*bridge->online);
  // A silent connection is cancelled, as no closing handshake can be expected from it.
  EXPECT_TRUE(ws().cancelled);
}

TEST_F(RelayTest, NoOpenPacketWithin20SecondsDrops) {
  make();
  bridge->saveName("Noé");
  ws().open();
  // The socket is open, but the 20 s run until the open packet comes: nothing at 19.9, ended by
  // 20.1.
  queue.advance(Seconds{19.9});
  EXPECT_FALSE(ws().ended);
  queue.advance(Seconds{0.2});
  EXPECT_TRUE(ws().ended);
  // Without settings in the open packet the wait is 25 + 20 s.
  queue.advance(Seconds{2});
  ws().open();
  ws().text("0{}");
  ws().text("40");
  queue.advance(Seconds{44.9});
  EXPECT_TRUE(*bridge->online);
  queue.advance(Seconds{0.2});
  EXPECT_FALSE(*bridge->online);
}

// The server's maxPayload limits what the bridge sends. What it accepts stays at its own
// 1,000,000, fixed in the request before any open packet is seen.
TEST_F(RelayTest, OutgoingSizesFollowTheOpenPacketIncomingOnesNever) {
  make();
  online(R"({"sid":"s","maxPayload":200})");
  EXPECT_EQ(ws().request.maxIncomingMessage, 1'000'000u);
  bridge->tavoli = FriendBridge::Friend{"Léa", "654321"};
  std::vector<bool> got;
  bridge->saveName(std::string(30, 'n'));
  ws().open();
  // With a name of 30 letters the tap's frame is about 100 characters long, so it would fit the
  // 200 announced earlier but not these 90.
  ws().text(R"(0{"maxPayload":90})");
  ws().text("40");
  ws().sent.clear();
  bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
  EXPECT_EQ(got, (std::vector<bool>{false})) << "answered at once";
  EXPECT_TRUE(ws().sent.empty());
  // A message that is too long is refused on its own and the connection stays up.
  EXPECT_TRUE(*bridge->online);
  // Our own ceiling on what comes in, whatever the server announces.
  for (const char* open : {"0{}", R"(0{"maxPayload":1000000000})"}) {
    SCOPED_TRACE(open);
    // Saving a name opens a fresh connection, so each announced size is met by a new request.
    bridge->saveName(bridge->myName.get() + "é");
    ws().open();
    ws().text(open);
    // Neither a missing maxPayload nor one of 1,000,000,000 changes the limit.
    EXPECT_EQ(ws().request.maxIncomingMessage, 1'000'000u);
  }
}

}  // namespace
}  // namespace brim

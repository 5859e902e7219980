// Outgoing operations: status texts, answers, invitations and partner taps.
#include "FriendFixture.h"

#include "support/Json.h"

namespace brim {
namespace {

using Json = nlohmann::json;
using Friend = FriendBridge::Friend;

class OperationsTest : public test::FriendFixture {
 protected:
  void SetUp() override {
    // Stored before the bridge is built, so that it starts with this code instead of one the test
    // can't know. The own-code case and the expected messages rely on it.
    defaults->set("VeyMyCode", "123456");
    make();
    online();
  }
};

// A typed code is reduced to its decimal digits first and judged after that, so spaces, dashes and
// other numerals do no harm as long as six digits remain.
TEST_F(OperationsTest, FriendRequestChecksTheTypedCode) {
  bridge->addFriend({"Ana", "222222"});
  struct Case {
    const char* name;
    std::string typed;
    // Compared for refused codes only; the rows that send leave it empty.
    std::string status;
    // The code the message must go to, or nothing when the input is refused before sending.
    std::optional<std::string> sentTo;
  };
  // " 123 456 " becomes 123456, the user's own code, and "222-222" becomes Ana's. In "Ⅻ33 33 33½"
  // the Roman numeral, the spaces and the fraction go, which leaves 333333.
  const std::vector<Case> cases = {
      {"five digits", "12 345", "Un code ami a 6 chiffres", std::nullopt},
      {"seven digits", "1234567", "Un code ami a 6 chiffres", std::nullopt},
      {"letters", "abcdef", "Un code ami a 6 chiffres", std::nullopt},
      {"own code", " 123 456 ", "C'est ton propre code 🙂", std::nullopt},
      {"a friend", "222-222", "Déjà dans tes amis", std::nullopt},
      {"other numerics dropped", "Ⅻ33 33 33½", "", "333333"},
      {"wide digits", "４４４ ４４４", "", "444444"},
      {"split by a dash", "555-555", "", "555555"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the messages of earlier rows would be counted again.
    ws().sent.clear();
    bridge->sendFriendRequest(c.typed);
    auto sent = messages();
    if (!c.sentTo) {
      EXPECT_EQ(bridge->status.get(), c.status);
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Json({{"to", *c.sentTo}, {"msg", {{"type", "friend_request"}, {"name", "Noé"}, {"code", "123456"}}}}));
  }
  auto pending = defaults->stringArray("VeyFriendsPending").value_or(std::vector<std::string>{});
  // Sorted so that the comparison doesn't depend on the stored order. The refused codes must be
  // missing from the list.
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, (std::vector<std::string>{"333333", "444444", "555555"}));
}

// A status text stays for four seconds, and a newer one restarts that time.
TEST_F(OperationsTest, RequestOutcomesAndStatusReplacement) {
  bridge->sendFriendRequest("333333");
  // The first send that wants an answer has id 1, the next one id 2.
  ack(1, "[true]");
  EXPECT_EQ(bridge->status.get(), "Demande envoyée");
  queue.advance(Seconds{3});
  bridge->sendFriendRequest("444444");
  ack(2, "[false]");
  EXPECT_EQ(bridge->status.get(), "Pas connecté : réessaie quand son Brimlet est ouvert");
  // The first text would clear 4 s after its answer, the second at 3 + 4 = 7 s. At 3 + 3.9 = 6.9 s
  // the first time is long past and the second text must still show.
  queue.advance(Seconds{3.9});
  EXPECT_TRUE(bridge->status.get().has_value()) << "the first text's clearing never runs";
  queue.advance(Seconds{0.1});
  EXPECT_FALSE(bridge->status.get().has_value());

  // Offline: stored and answered before the call returns.
  ws().closeByPeer();
  bridge->sendFriendRequest("666666");
  EXPECT_EQ(bridge->status.get(), "Pas connecté : réessaie quand son Brimlet est ouvert");
  auto pending = defaults->stringArray("VeyFriendsPending").value_or(std::vector<std::string>{});
  // The code stays pending although nothing was delivered, because an acceptance is recognised by
  // this list.
  EXPECT_NE(std::find(pending.begin(), pending.end(), "666666"), pending.end());
}

// Both kinds of invitation turn the relay's answer into a status text, and a failure reads the
// same for both.
TEST_F(OperationsTest, InvitationsReportDelivery) {
  struct Case {
    bool party;
    std::string answer;
    std::string status;
  };
  const std::vector<Case> cases = {{false, "[true]", "Invitation VeyCast envoyée"},
                                   {false, "[false]", "Ton ami n'est pas connecté"},
                                   {true, "[true]", "Invitation VeyParty envoyée"},
                                   {true, "[false]", "Ton ami n'est pas connecté"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ws().sent.clear();
    if (c.party)
      bridge->sendPartyRequest("222222", "P1");
    else
      bridge->sendCastRequest("222222", "C1");
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    // The first argument is the event's name and the second holds the address and the message.
    EXPECT_EQ(ev[0].args[1]["msg"], c.party ? Json({{"type", "party_request"}, {"name", "Noé"}, {"partyCode", "P1"}})
                                            : Json({{"type", "cast_request"}, {"name", "Noé"}, {"castCode", "C1"}}));
    // The id is read from the frame because ids go on growing from one case to the next.
    ack(ev[0].ack, c.answer);
    EXPECT_EQ(bridge->status.get(), c.status);
  }
}

TEST_F(OperationsTest, AcceptAndDecline) {
  bridge->addFriend({"Ana", "222222"});
  deliver({{"type", "friend_request"}, {"name", "Ana bis"}, {"code", "222222"}});  // answered automatically
  ws().sent.clear();
  // Saving a name reconnects even when it is unchanged, so the handshake has to be played again:
  // the socket opens, then the open packet, then the "40" that puts the bridge online.
  bridge->saveName("Noé");  // fresh connection, fresh frames
  ws().open();
  ws().text("0{}");
  ws().text("40");
  ws().sent.clear();
  deliver({{"type", "friend_request"}, {"name", "Bea"}, {"code", "333333"}});
  deliver({{"type", "friend_request"}, {"name", "Cem"}, {"code", "444444"}});
  // A copy, since decline() and accept() both remove entries from the bridge's list.
  auto requests = *bridge->incomingRequests;
  ASSERT_EQ(requests.size(), 2u);
  // Declining removes the request without telling the sender.
  bridge->decline(requests[1]);
  EXPECT_TRUE(messages().empty());
  // Accepting does three things: it removes the request, adds Bea after Ana and sends her a
  // friend_accept.
  bridge->accept(requests[0]);
  EXPECT_TRUE(bridge->incomingRequests->empty());
  EXPECT_EQ(*bridge->friends, (std::vector<Friend>{{"Ana", "222222"}, {"Bea", "333333"}}));
  auto sent = messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["msg"], Json({{"type", "friend_accept"}, {"name", "Noé"}, {"code", "123456"}}));
  EXPECT_FALSE(bridge->hasIncoming());
}

// A tap that can't be delivered leaves its time in the defaults, and the partner's next hello
// sends it again. The time is erased when that resend is confirmed.
TEST_F(OperationsTest, ATapIsKeptWhenNotDelivered) {
  std::vector<bool> got;
  bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
  EXPECT_EQ(got, (std::vector<bool>{false}));
  EXPECT_FALSE(defaults->date("VeyTavoliLoveWaiting").has_value()) << "no partner: nothing kept";

  // Set directly, which skips the pairing messages and what they would send.
  bridge->tavoli = Friend{"Léa", "777777"};
  bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
  auto id = events().back().ack;
  // This second separates the moment of the tap from the moment of its failure.
  queue.advance(Seconds{1});
  ack(id, "[false]");
  EXPECT_EQ(got, (std::vector<bool>{false, false}));
  auto kept = defaults->date("VeyTavoliLoveWaiting");
  ASSERT_TRUE(kept.has_value());
  // The kept time is that of the failed answer: the time of the tap would be a whole second off,
  // far beyond the 0.01 allowed.
  EXPECT_NEAR(std::chrono::duration<double>(queue.wallNow() - *kept).count(), 0, 0.01);

  // A delivered tap leaves the kept one for the next hello.
  bridge->sendTavoliLove([&](bool ok) { got.push_back(ok); });
  ack(events().back().ack, "[true]");
  EXPECT_EQ(got.back(), true);
  EXPECT_TRUE(defaults->date("VeyTavoliLoveWaiting").has_value());
  ws().sent.clear();
  deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}});
  auto sent = messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["msg"], Json({{"type", "notch_love"}, {"name", "Noé"}}));
  // The resent tap has an id of its own, and its positive answer is what clears the kept time.
  ack(events().back().ack, "[true]");
  EXPECT_FALSE(defaults->date("VeyTavoliLoveWaiting").has_value());
}

TEST_F(OperationsTest, AKeptTapLastsTwelveHours) {
  struct Case {
    const char* name;
    // Seconds before now; a negative age puts the stored date in the future.
    double age;
    bool sent;
    bool keptAfter;
  };
  // 12 hours are 43,200 s and that limit still counts. One second more and the tap is neither sent
  // nor kept. A date ten minutes ahead, as after a change of the clock, is treated as fresh.
  const std::vector<Case> cases = {
      {"11 hours", 39600, true, true},   {"exactly 12 hours", 43200, true, true},
      {"12 hours and 1 s", 43201, false, false}, {"in the future", -600, true, true},
  };
  bridge->tavoli = Friend{"Léa", "777777"};
  // Whole seconds, so that the stored date reads back exactly.
  queue.setWallNow(WallTime{std::chrono::seconds{1'800'000'000}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaults->set("VeyTavoliLoveWaiting", queue.wallNow() - std::chrono::duration_cast<WallClock::duration>(Seconds{c.age}));
    ws().sent.clear();
    deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}});
    ASSERT_EQ(messages().size(), c.sent ? 1u : 0u);
    // The refusal keeps the tap, so these rows show that sending alone doesn't erase it.
    if (c.sent) ack(events().back().ack, "[false]");
    EXPECT_EQ(defaults->date("VeyTavoliLoveWaiting").has_value(), c.keptAfter);
  }
  // A value that isn't a date is treated as no kept tap, so the hello sends nothing.
  defaults->set("VeyTavoliLoveWaiting", "pas une date");
  ws().sent.clear();
  deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}});
  EXPECT_TRUE(messages().empty());
}

// Sending leaves the text whole at 40 letters; the cut to 20 is made by the bridge that receives
// it. Without a partner nothing goes out.
TEST_F(OperationsTest, PetSignalGoesToThePartnerUncut) {
  bridge->sendNuveloMaj("calin");
  EXPECT_TRUE(messages().empty());
  bridge->tavoli = Friend{"Léa", "777777"};
  bridge->sendNuveloMaj(std::string(40, 'q'));
  auto sent = messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Json({{"to", "777777"},
                           {"msg", {{"type", "nuvelo_maj"}, {"name", "Noé"}, {"code", "123456"}, {"quoi", std::string(40, 'q')}}}}));
}

TEST(TypedCodes, KeepDecimalDigitsAsASCII) {
  struct Case {
    std::string typed, code;
  };
  // The literal "\xff" "1" is in two pieces because a hex escape takes in as many hex digits as
  // follow, so "\xff1" would be read as one escape. The invalid byte is dropped and the 1 stays.
  for (const auto& c : std::vector<Case>{{"12 34-56", "123456"}, {"１２３４５６", "123456"}, {"Ⅻ½12", "12"},
                                         {"٣٤", "34"}, {"abc", ""}, {"\xff" "1", "1"}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(FriendBridge::typedCode(c.typed), c.code);
  }
}

}  // namespace
}  // namespace brim

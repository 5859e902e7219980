// The dispatcher of received friend messages: state, notices and replies.
#include "FriendFixture.h"

#include "support/Json.h"

namespace brim {
namespace {

using Json = nlohmann::json;
using Friend = FriendBridge::Friend;
// Both tokens have a form the bridge accepts from a message, unlike the five-letter "court"
// refused further down. They must stay different, because several tests tell from the value which
// message's token was kept.
const std::string kToken = "jeton-du-foyer-0123456789";
const std::string kOther = "autre_jeton-ABCDEFGHIJ";

class MessagesTest : public test::FriendFixture {
 protected:
  // make() has to run first, since online() needs a bridge to connect. The tests then start with a
  // live connection, so replies can be read from it right after a delivery.
  void SetUp() override {
    make();
    online();
  }
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (const auto& m : messages()) out.push_back(m["msg"]["type"].get<std::string>() + ">" + m["to"].get<std::string>());
    return out;
  }
};

// The cases share one bridge and run in order, so a row depends on those above it: "same code
// again" is dropped because "filed" already holds 111111.
TEST_F(MessagesTest, FriendRequestsAreFiledOnce) {
  struct Case {
    const char* name;
    Json msg;
    // Running total after this message, not the number it adds.
    std::size_t filed;
    // Notices of this message alone, since the list is emptied before each delivery.
    std::vector<std::string> notices;
  };
  // The refused codes miss the rule of six decimal digits in a string: "11111½" has six
  // characters, but ½ is no decimal digit, and 111111 is a number. The name " Ana " keeps its
  // spaces, hence the double space in its notice, and a missing name becomes "Quelqu'un".
  const std::vector<Case> cases = {
      {"no type", {{"name", "A"}, {"code", "111111"}}, 0, {}},
      {"number type", {{"type", 3}, {"code", "111111"}}, 0, {}},
      {"five digits", {{"type", "friend_request"}, {"name", "A"}, {"code", "11111"}}, 0, {}},
      {"seven digits", {{"type", "friend_request"}, {"name", "A"}, {"code", "1111111"}}, 0, {}},
      {"a letter", {{"type", "friend_request"}, {"name", "A"}, {"code", "11a111"}}, 0, {}},
      {"a number", {{"type", "friend_request"}, {"name", "A"}, {"code", 111111}}, 0, {}},
      {"a fraction", {{"type", "friend_request"}, {"name", "A"}, {"code", "11111½"}}, 0, {}},
      {"filed", {{"type", "friend_request"}, {"name", " Ana "}, {"code", "111111"}}, 1, {" Ana  veut être ton ami"}},
      {"same code again", {{"type", "friend_request"}, {"name", "Ana"}, {"code", "111111"}}, 1, {}},
      {"wide digits", {{"type", "friend_request"}, {"code", "２２２２２２"}}, 2, {"Quelqu'un veut être ton ami"}},
      {"notch_love", {{"type", "notch_love"}, {"name", "x"}}, 2, {}},
      {"unknown", {{"type", "friend_hug"}, {"code", "333333"}}, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    deliver(c.msg);
    EXPECT_EQ(bridge->incomingRequests->size(), c.filed);
    EXPECT_EQ(notices, c.notices);
  }
  // Entry 1 is the "wide digits" case: full-width digits are stored as ASCII, so later comparisons
  // of codes work whatever digits the sender used.
  EXPECT_EQ((*bridge->incomingRequests)[1].code, "222222");
  EXPECT_EQ((*bridge->incomingRequests)[1].name, "Quelqu'un");
  // Filing a request sends nothing back; a reply waits for the user's answer.
  EXPECT_TRUE(messages().empty());
}

// When the sender is already a friend there is nothing to decide, so the bridge replies with
// friend_accept and neither files the request nor shows a notice.
TEST_F(MessagesTest, ARequestFromAFriendIsAnsweredAtOnce) {
  bridge->addFriend({"Ana", "111111"});
  deliver({{"type", "friend_request"}, {"name", "Ana"}, {"code", "111111"}});
  EXPECT_TRUE(bridge->incomingRequests->empty());
  EXPECT_TRUE(notices.empty());
  auto sent = messages();
  ASSERT_EQ(sent.size(), 1u);
  // The test sets no code of its own, so the expected JSON is spliced around *bridge->myCode, and
  // the last piece closes the string and both objects.
  EXPECT_EQ(sent[0], Json::parse(R"({"to":"111111","msg":{"type":"friend_accept","name":"Noé","code":")" +
                                 *bridge->myCode + "\"}}"));
}

TEST_F(MessagesTest, NamesAreCutTo30Characters) {
  // One visible character built from five code points, three emoji and two joiners, 18 bytes in
  // UTF-8. It tells a cut by visible characters from one by bytes or code points.
  std::string family = "👨‍👩‍👧";
  // 29 letters and the family make exactly 30 characters, so "b" is the 31st and falls away. A cut
  // at 30 code points would keep just the first emoji of the family.
  deliver({{"type", "friend_request"}, {"name", std::string(29, 'a') + family + "b"}, {"code", "111111"}});
  ASSERT_EQ(bridge->incomingRequests->size(), 1u);
  EXPECT_EQ((*bridge->incomingRequests)[0].name, std::string(29, 'a') + family);
}

// An acceptance counts when its code is among the requests still pending, so nobody can add
// themselves as a friend by sending one unasked.
TEST_F(MessagesTest, AcceptancesOnlyForCodesAsked) {
  // The typed space is dropped, which leaves 444444 as the pending code.
  bridge->sendFriendRequest("444 444");
  deliver({{"type", "friend_accept"}, {"name", "Zoé"}, {"code", "555555"}});
  EXPECT_TRUE(bridge->friends->empty());
  EXPECT_TRUE(notices.empty());
  // The full-width digits become 444444 before the lookup, so they match the pending code.
  deliver({{"type", "friend_accept"}, {"name", "Zoé"}, {"code", "４４４４４４"}});
  EXPECT_EQ(*bridge->friends, (std::vector<Friend>{{"Zoé", "444444"}}));
  EXPECT_EQ(notices, (std::vector<std::string>{"Zoé a accepté ta demande d'ami"}));
  // The stored list is present but empty: the accepted code was taken out and the key was kept.
  EXPECT_EQ(defaults->stringArray("VeyFriendsPending"), std::vector<std::string>{});
  // A repeat finds the code no longer pending and already a friend, so it adds neither a second
  // entry nor a second notice.
  deliver({{"type", "friend_accept"}, {"name", "Zoé"}, {"code", "444444"}});
  EXPECT_EQ(bridge->friends->size(), 1u);
  EXPECT_EQ(notices.size(), 1u);
}

// Unlike friend requests, a repeated invitation is kept as a new entry with its own notice, until
// the list is full.
TEST_F(MessagesTest, InvitationsAreAllKeptUpToTwenty) {
  struct Case {
    const char* name;
    Json msg;
    // Running totals of both lists after this message.
    std::size_t cast, party;
  };
  // A cast code is taken with 12 characters and refused when empty or with 13. A party code sent
  // as a number is refused even though its digits would do as a string.
  const std::vector<Case> cases = {
      {"empty cast code", {{"type", "cast_request"}, {"name", "A"}, {"castCode", ""}}, 0, 0},
      {"13 characters", {{"type", "cast_request"}, {"name", "A"}, {"castCode", std::string(13, 'C')}}, 0, 0},
      {"12 characters", {{"type", "cast_request"}, {"name", "A"}, {"castCode", std::string(12, 'C')}}, 1, 0},
      {"the same again", {{"type", "cast_request"}, {"name", "A"}, {"castCode", std::string(12, 'C')}}, 2, 0},
      {"party number", {{"type", "party_request"}, {"name", "A"}, {"partyCode", 123456}}, 2, 0},
      {"party", {{"type", "party_request"}, {"partyCode", "123456"}}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deliver(c.msg);
    EXPECT_EQ(bridge->incomingCast->size(), c.cast);
    EXPECT_EQ(bridge->incomingParty->size(), c.party);
  }
  // The notices are not cleared between the cases, so this is the whole sequence: one for each of
  // the three invitations kept and none for a refused one.
  EXPECT_EQ(notices, (std::vector<std::string>{"A partage son écran avec toi", "A partage son écran avec toi",
                                               "Quelqu'un t'invite à une VeyParty"}));
  // Each list gets 30 more messages, well past its cap. The casts start with 2 entries and the
  // parties with 1, so they have room for 18 and 19.
  for (int i = 0; i < 30; ++i) {
    deliver({{"type", "cast_request"}, {"name", "A"}, {"castCode", "C" + std::to_string(i)}});
    deliver({{"type", "party_request"}, {"name", "A"}, {"partyCode", "P" + std::to_string(i)}});
    // The codes run from 600000 to 600029 without a repeat, so the cap stops them and not the
    // check for duplicates.
    deliver({{"type", "friend_request"}, {"name", "A"}, {"code", std::to_string(600000 + i)}});
  }
  EXPECT_EQ(bridge->incomingCast->size(), FriendBridge::kMaxPending);
  EXPECT_EQ(bridge->incomingParty->size(), FriendBridge::kMaxPending);
  EXPECT_EQ(bridge->incomingRequests->size(), FriendBridge::kMaxPending);
  // 3 notices from the cases plus 18 casts, 19 parties and 20 friend requests make 60.
  EXPECT_EQ(notices.size(), 3u + 18 + 19 + 20) << "nothing said past the cap";
}

// With no partner yet, the first valid message pairs at once, without a question, and its token
// goes both into the bridge and into the secret store.
TEST_F(MessagesTest, TheFirstPartnerPairsAndTakesTheToken) {
  deliver({{"type", "tavoli_pense"}, {"name", ""}, {"code", "777777"}, {"foyer", kToken}});
  EXPECT_EQ(bridge->tavoli.get(), (Friend{"Tavoli", "777777"}));
  EXPECT_EQ(bridge->tavoliFoyer.get(), kToken);
  EXPECT_EQ(secrets->secret, kToken);
  // The empty name is replaced differently in the two places: "Tavoli" for the stored partner,
  // "Solvie" in the recorded call.
  EXPECT_EQ(tavoliCalls, (std::vector<std::string>{"Solvie"}));
  EXPECT_EQ(Json::parse(*defaults->data("VeyTavoli")), Json::parse(R"({"name":"Tavoli","code":"777777"})"));
}

// Messages that carry the partner's own code may change its name and token directly. The cases
// build on each other, so the partner and token of one row are the starting point of the next.
TEST_F(MessagesTest, ThePartnerItselfUpdatesWithoutAsking) {
  deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}, {"foyer", kToken}});
  queue.runPending();
  struct Case {
    const char* name;
    Json msg;
    Friend partner;
    // The token expected afterwards in both the bridge and the secret store, which have to agree.
    std::optional<std::string> token;
  };
  // A message without a token, or with one of a bad form such as "court", leaves kToken in place;
  // a well-formed one replaces it.
  const std::vector<Case> cases = {
      {"hello, same name", {{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}}, {"Léa", "777777"}, kToken},
      {"renamed", {{"type", "tavoli_pense"}, {"name", "Lea"}, {"code", "777777"}}, {"Lea", "777777"}, kToken},
      {"bad token", {{"type", "tavoli_hello"}, {"name", "Lea"}, {"code", "777777"}, {"foyer", "court"}}, {"Lea", "777777"}, kToken},
      {"new token", {{"type", "tavoli_hello"}, {"name", "Lea"}, {"code", "777777"}, {"foyer", kOther}}, {"Lea", "777777"}, kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deliver(c.msg);
    // Work queued by the delivery has to run before the state is compared.
    queue.runPending();
    EXPECT_EQ(bridge->tavoli.get(), c.partner);
    EXPECT_EQ(bridge->tavoliFoyer.get(), c.token);
    EXPECT_EQ(secrets->secret, c.token);
  }
  EXPECT_TRUE(bridge->incomingPartner->empty());
  // One call in all: a tavoli_hello updates the partner silently, and the "renamed" row holds the
  // one tavoli_pense.
  EXPECT_EQ(tavoliCalls, (std::vector<std::string>{"Lea"}));
}

// Once there is a partner, a message from another code must not change the partner, the token or
// the secret by itself; it files a request that the user accepts or declines.
TEST_F(MessagesTest, AnotherCodeOnlyAsksToBecomeThePartner) {
  deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}, {"foyer", kToken}});
  queue.runPending();
  // Drops anything said while pairing, so that the strangers' notices can be compared exactly.
  notices.clear();
  // Max writes twice from one code, first without and then with a token, so the second message
  // replaces the first. Eve's token is a number: it is ignored, but her request is still filed.
  const std::vector<Json> strangers = {
      {{"type", "tavoli_pense"}, {"name", "Max"}, {"code", "888888"}},
      {{"type", "tavoli_hello"}, {"name", "Max"}, {"code", "888888"}, {"foyer", kOther}},
      {{"type", "tavoli_hello"}, {"name", "Eve"}, {"code", "999999"}, {"foyer", 12}},
  };
  for (const auto& m : strangers) deliver(m);
  queue.runPending();
  EXPECT_EQ(bridge->tavoli.get(), (Friend{"Léa", "777777"}));
  EXPECT_EQ(bridge->tavoliFoyer.get(), kToken);
  EXPECT_EQ(secrets->secret, kToken);
  EXPECT_TRUE(tavoliCalls.empty());
  // Max's renewed request is announced again, which gives three notices for two entries.
  EXPECT_EQ(notices, (std::vector<std::string>{"Max veut partager Nuvelo avec toi", "Max veut partager Nuvelo avec toi",
                                               "Eve veut partager Nuvelo avec toi"}));
  ASSERT_EQ(bridge->incomingPartner->size(), 2u) << "newest per code";
  // A copy, because declining and accepting change the list and a reference into it could be left
  // dangling.
  auto max = (*bridge->incomingPartner)[0];
  EXPECT_EQ(max.foyer, kOther);
  EXPECT_TRUE(bridge->hasIncoming());

  bridge->declinePartner((*bridge->incomingPartner)[1]);
  EXPECT_EQ(bridge->incomingPartner->size(), 1u);
  bridge->acceptPartner(max);
  queue.runPending();
  // Accepting moves partner, token and stored secret together, so a token never stays beside a
  // partner it did not come from.
  EXPECT_EQ(bridge->tavoli.get(), (Friend{"Max", "888888"}));
  EXPECT_EQ(bridge->tavoliFoyer.get(), kOther);
  EXPECT_EQ(secrets->secret, kOther);
  EXPECT_TRUE(bridge->incomingPartner->empty());
}

// Max sends no token, so accepting him must erase Léa's from the bridge and from the secret store
// instead of leaving it in use.
TEST_F(MessagesTest, AcceptingAPartnerWithoutTokenForgetsTheOldHome) {
  deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}, {"foyer", kToken}});
  deliver({{"type", "tavoli_pense"}, {"name", "Max"}, {"code", "888888"}});
  queue.runPending();
  bridge->acceptPartner((*bridge->incomingPartner)[0]);
  queue.runPending();
  EXPECT_EQ(bridge->tavoli.get(), (Friend{"Max", "888888"}));
  EXPECT_FALSE(bridge->tavoliFoyer.get().has_value());
  EXPECT_FALSE(secrets->secret.has_value());
  // A stranger's tavoli_pense makes no call on arrival, so this one comes with the acceptance.
  EXPECT_EQ(tavoliCalls, (std::vector<std::string>{"Max"}));
}

TEST_F(MessagesTest, PartnerRequestsAreCapped) {
  deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}});
  notices.clear();
  // The codes 100000 to 100024 are distinct. The first 20 are kept and the last five are dropped
  // without a notice.
  for (int i = 0; i < 25; ++i) deliver({{"type", "tavoli_hello"}, {"name", "X"}, {"code", std::to_string(100000 + i)}});
  EXPECT_EQ(bridge->incomingPartner->size(), FriendBridge::kMaxPending);
  EXPECT_EQ(notices.size(), FriendBridge::kMaxPending);
  // Code 100003 was the fourth to arrive, so it sits at index 3. It is renewed in place although
  // the list is full, because that adds no entry.
  deliver({{"type", "tavoli_hello"}, {"name", "Y"}, {"code", "100003"}});
  EXPECT_EQ((*bridge->incomingPartner)[3].name, "Y") << "a known code is still renewed";
}

// The signal counts when its code is a string equal to the partner's. It is dropped without a
// partner, from another code, and when the code is the number 777777.
TEST_F(MessagesTest, PetSignalsOnlyFromThePartner) {
  deliver({{"type", "nuvelo_maj"}, {"code", "777777"}, {"quoi", "calin"}});
  EXPECT_TRUE(majCalls.empty());
  deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}});
  deliver({{"type", "nuvelo_maj"}, {"code", "888888"}, {"quoi", "calin"}});
  deliver({{"type", "nuvelo_maj"}, {"code", 777777}, {"quoi", "calin"}});
  EXPECT_TRUE(majCalls.empty());
  deliver({{"type", "nuvelo_maj"}, {"code", "777777"}, {"quoi", std::string(25, 'q')}});
  deliver({{"type", "nuvelo_maj"}, {"code", "777777"}});
  // The 25 letters are cut to 20, and a missing "quoi" still makes a call, with an empty text.
  EXPECT_EQ(majCalls, (std::vector<std::string>{std::string(20, 'q'), ""}));
  EXPECT_TRUE(notices.empty());
}

// A received code must consist of exactly six decimal digits of any script, returned as ASCII.
// Nothing is stripped first, so "12 456" is refused, unlike with a typed code.
TEST_F(MessagesTest, ReceivedCodes) {
  struct Case {
    std::string text;
    std::optional<std::string> code;
  };
  // "12345Ⅵ" has six characters, but a Roman numeral is no decimal digit. The last row is one byte
  // that is invalid in UTF-8 followed by the digits 1 to 5.
  const std::vector<Case> cases = {
      {"123456", "123456"},       {"１２３４５６", "123456"}, {"١٢٣٤٥٦", "123456"}, {"12345", std::nullopt},
      {"1234567", std::nullopt},  {"12345Ⅵ", std::nullopt}, {"12 456", std::nullopt}, {"", std::nullopt},
      {"\xff\x31\x32\x33\x34\x35", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FriendBridge::receivedCode(c.text), c.code);
  }
}

}  // namespace
}  // namespace brim

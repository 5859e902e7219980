// What the channel stores, and the home token's move into the secret store.
#include "FriendFixture.h"

#include "support/Json.h"

namespace brim {
namespace {

using Json = nlohmann::json;
using Friend = FriendBridge::Friend;
// Both have the shape the bridge accepts from a message: 25 and 22 characters, between the tested
// limits of 15 and 201, made of ASCII letters and digits plus '-' or '_'. They differ so that a
// case can tell which source won.
const std::string kStoredToken = "jeton-du-foyer-0123456789";
const std::string kOtherStored = "autre_jeton-ABCDEFGHIJ";

class StorageTest : public test::FriendFixture {};

// Relies on the fixture's new scratch folder, so nothing is stored yet. make() also runs the
// queue, which is why the token lookup is already finished here although it found nothing.
TEST_F(StorageTest, FirstStart) {
  make();
  EXPECT_EQ(*bridge->myName, "");
  auto code = defaults->string("VeyMyCode");
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, *bridge->myCode);
  ASSERT_EQ(code->size(), 6u);
  // The range check also rules out a leading zero: "012345" has six characters but reads as 12345.
  int n = std::stoi(*code);
  EXPECT_GE(n, 100000);
  EXPECT_LE(n, 999999);
  EXPECT_TRUE(bridge->friends->empty());
  EXPECT_FALSE(bridge->tavoli->has_value());
  EXPECT_FALSE(bridge->tavoliFoyer->has_value());
  EXPECT_TRUE(bridge->foyerLoaded());
  // Without a name the bridge opens no connection, even though it has a code and a relay URL.
  EXPECT_TRUE(sockets->connections.empty());
}

TEST_F(StorageTest, StoredCodesAreKeptAsTheyAre) {
  struct Case {
    std::string stored;
    bool kept;
  };
  // The form of a stored code is not checked: "abc" and "12" stay, and only an empty string is
  // replaced by a new six-digit code.
  for (const auto& c : std::vector<Case>{{"abc", true}, {"12", true}, {"", false}}) {
    SCOPED_TRACE(c.stored);
    defaults->set("VeyMyCode", c.stored);
    make();
    if (c.kept)
      EXPECT_EQ(*bridge->myCode, c.stored);
    else
      EXPECT_EQ(bridge->myCode->size(), 6u);
    // Holds in both branches: a replacement code must be written back, or the next start would
    // give the user another one.
    EXPECT_EQ(defaults->string("VeyMyCode"), *bridge->myCode);
  }
}

// The same records can lie in the defaults as raw bytes or as JSON values, and both must give the
// same friends. A record that does not parse counts as absent.
TEST_F(StorageTest, StoredRecordsAreReadAsBytesOrAsJSON) {
  struct Case {
    const char* name;
    std::function<void(UserDefaults&)> store;
    std::vector<Friend> friends;
    std::optional<Friend> partner;
  };
  const std::vector<Case> cases = {
      {"bytes",
       [](UserDefaults& d) {
         // The second element has its keys in another order and an extra "x"; neither matters.
         d.setData("VeyFriendsList", R"([{"name":"A","code":"1"},{"code":"2","name":"B","x":3}])");
         d.setData("VeyTavoli", R"({"name":"L","code":"9"})");
       },
       {{"A", "1"}, {"B", "2"}},
       Friend{"L", "9"}},
      {"JSON values",
       [](UserDefaults& d) {
         d.set("VeyFriendsList", Json::parse(R"([{"name":"A","code":"1"}])"));
         d.set("VeyTavoli", Json::parse(R"({"name":"L","code":"9"})"));
       },
       {{"A", "1"}},
       Friend{"L", "9"}},
      {"one bad element",
       [](UserDefaults& d) {
         // The second element has no code, and this costs the whole list, not just that element:
         // the expected result is empty, without A.
         d.setData("VeyFriendsList", R"([{"name":"A","code":"1"},{"name":"B"}])");
         // The code is the number 9 here, not the string "9", so there is no partner.
         d.setData("VeyTavoli", R"({"name":"L","code":9})");
       },
       {},
       std::nullopt},
      {"not JSON",
       [](UserDefaults& d) {
         d.setData("VeyFriendsList", "[{");
         d.set("VeyTavoli", "texte");
       },
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both keys are cleared so that a record from the case before cannot stand in for one this
    // case fails to store.
    defaults->remove("VeyFriendsList");
    defaults->remove("VeyTavoli");
    c.store(*defaults);
    make();
    EXPECT_EQ(*bridge->friends, c.friends);
    EXPECT_EQ(bridge->tavoli.get(), c.partner);
  }
}

TEST_F(StorageTest, FriendListAndPartnerAreStoredAsCompactJSONBytes) {
  make();
  bridge->addFriend({"Ana", "111111"});
  // The code identifies a friend: a second entry with 111111 is ignored and the first name, Ana,
  // stays.
  bridge->addFriend({"Autre", "111111"});
  bridge->addFriend({"Bea", "222222"});
  EXPECT_EQ(Json::parse(*defaults->data("VeyFriendsList")),
            Json::parse(R"([{"name":"Ana","code":"111111"},{"name":"Bea","code":"222222"}])"));
  // None of the names contains a space, so a space here could only come from the JSON formatting.
  EXPECT_EQ(defaults->data("VeyFriendsList")->find(' '), std::string::npos);
  // Removal goes by code as well, so a different name still removes Ana. The unknown code 999999
  // further down changes nothing.
  bridge->removeFriend({"Autre nom", "111111"});
  EXPECT_EQ(*bridge->friends, (std::vector<Friend>{{"Bea", "222222"}}));
  bridge->removeFriend({"X", "999999"});
  EXPECT_EQ(Json::parse(*defaults->data("VeyFriendsList")), Json::parse(R"([{"name":"Bea","code":"222222"}])"));
  // A second bridge over the same defaults shows that the list is read back, not just held in
  // memory.
  make();
  EXPECT_EQ(*bridge->friends, (std::vector<Friend>{{"Bea", "222222"}}));
}

// The name is trimmed at both ends, including line breaks and the no-break space U+00A0, then cut
// to 30 characters: 40 become 30, and exactly 30 stay whole.
TEST_F(StorageTest, SavingTheName) {
  make();
  struct Case {
    std::string typed, stored;
    bool connects;
  };
  const std::vector<Case> cases = {
      {"   ", "", false},
      {" \n Noé\u00a0\t", "Noé", true},
      {std::string(40, 'n'), std::string(30, 'n'), true},
      {std::string(30, 'n'), std::string(30, 'n'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The factory keeps earlier connections, so each case compares with the count before it. The
    // last case saves the same 30 characters as the one before and still opens a new connection.
    auto before = sockets->connections.size();
    bridge->saveName(c.typed);
    EXPECT_EQ(*bridge->myName, c.stored);
    EXPECT_EQ(defaults->string("VeyMyName"), c.stored);
    EXPECT_EQ(sockets->connections.size(), before + (c.connects ? 1 : 0));
  }
  bridge->saveName("");
  EXPECT_FALSE(sockets->connections.back()->ended) << "an empty name leaves the connection";
}

TEST_F(StorageTest, ATokenFromAMessageGoesToTheStoreOnly) {
  make();
  bridge->saveName("Noé");
  ws().open();
  // An Engine.IO open packet, then the Socket.IO connect answer; the hellos below arrive as events
  // on that connection.
  ws().text("0{}");
  ws().text("40");
  // One character too short, one too long, then three of sufficient length with a single kind of
  // forbidden character each: a space, a point, an accented letter. With the 16 accepted below,
  // this fixes the lower limit.
  for (std::string bad : std::vector<std::string>{std::string(15, 'a'), std::string(201, 'a'), "avec espace 0123456789", "point.0123456789abc",
                          "accentué0123456789abc"}) {
    deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}, {"foyer", bad}});
    queue.runPending();
    EXPECT_FALSE(bridge->tavoliFoyer->has_value()) << bad;
  }
  int announced = 0;
  auto sub = bridge->tavoliFoyer.observe([&](const auto&) { ++announced; });
  // The same hello comes twice, but observers hear of the token once.
  deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}, {"foyer", std::string(16, 'a')}});
  deliver({{"type", "tavoli_hello"}, {"name", "Léa"}, {"code", "777777"}, {"foyer", std::string(16, 'a')}});
  queue.runPending();
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(secrets->secret, std::string(16, 'a'));
  EXPECT_EQ(defaults->string("VeyTavoliFoyer"), std::nullopt);
}

// The old key may go only once the store is known to hold a valid token. A failed write, a write
// that does not read back and a failed or missing answer all publish the old token and leave its
// key, so the next start can try again. When both places hold a valid token, the store's wins and
// the old key is removed.
TEST_F(StorageTest, TheOldKeyMovesIntoTheStore) {
  struct Case {
    const char* name;
    std::optional<std::string> inStore;
    std::optional<std::string> oldKey;
    std::function<void(FakeSecretStore&)> setup;
    std::optional<std::string> token;       // published
    std::optional<std::string> storeAfter;  // kept in the store
    std::optional<std::string> keyAfter;    // left under the old key
    // Virtual time to let pass before the result is checked; only the silent store needs it, to
    // reach its 5 s limit.
    Seconds wait{0};
  };
  const std::vector<Case> cases = {
      {"store empty, write succeeds", std::nullopt, kStoredToken, nullptr, kStoredToken, kStoredToken, std::nullopt},
      {"token in both places", kOtherStored, kStoredToken, nullptr, kOtherStored, kOtherStored, std::nullopt},
      {"write fails", std::nullopt, kStoredToken, [](FakeSecretStore& s) { s.failStores = true; }, kStoredToken, std::nullopt, kStoredToken},
      {"write does not read back", std::nullopt, kStoredToken, [](FakeSecretStore& s) { s.dropStores = true; }, kStoredToken,
       std::nullopt, kStoredToken},
      {"locked keyring", std::nullopt, kStoredToken, [](FakeSecretStore& s) { s.failLookups = true; }, kStoredToken, std::nullopt,
       kStoredToken},
      {"no answer in 5 s", std::nullopt, kStoredToken, [](FakeSecretStore& s) { s.silent = true; }, kStoredToken, std::nullopt,
       kStoredToken, Seconds{5}},
      {"invalid old token", std::nullopt, "court", nullptr, std::nullopt, std::nullopt, "court"},
      {"invalid old token, store holds one", kOtherStored, "court", nullptr, kOtherStored, kOtherStored, "court"},
      {"invalid stored token", "pas valide", kStoredToken, nullptr, kStoredToken, kStoredToken, std::nullopt},
      {"nothing anywhere", std::nullopt, std::nullopt, nullptr, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so that failure switches set by an earlier one do not carry over.
    secrets = std::make_shared<FakeSecretStore>();
    secrets->secret = c.inStore;
    if (c.setup) c.setup(*secrets);
    if (c.oldKey)
      defaults->set("VeyTavoliFoyer", *c.oldKey);
    else
      defaults->remove("VeyTavoliFoyer");
    // Not make(), which runs the queue and would hide the state before the store has answered.
    bridge = FriendBridge::create({*defaults, secrets, sockets, "https://drop.test"});
    EXPECT_FALSE(bridge->foyerLoaded()) << "the store answers on a later turn";
    queue.advance(c.wait);
    queue.runPending();
    EXPECT_TRUE(bridge->foyerLoaded());
    EXPECT_EQ(bridge->tavoliFoyer.get(), c.token);
    EXPECT_EQ(secrets->secret, c.storeAfter);
    EXPECT_EQ(defaults->string("VeyTavoliFoyer"), c.keyAfter);
  }
}

// A keyring locked at start, or silent past the time limit, gives its token
// once it unlocks; a token the user set meanwhile stays.
TEST_F(StorageTest, ATokenTheStoreCouldNotGiveAtStartComesWhenItUnlocks) {
  struct Case {
    const char* name;
    std::function<void(FakeSecretStore&)> atStart;
    std::optional<std::string> inStore;
    // Whether a partner is accepted with kOtherStored between the start and the unlock.
    bool userLinks;
    std::optional<std::string> token;  // published after the unlock
  };
  const std::vector<Case> cases = {
      {"locked, then unlocked", [](FakeSecretStore& s) { s.failLookups = true; }, kStoredToken, false, kStoredToken},
      {"silent past 5 s, then unlocked", [](FakeSecretStore& s) { s.silent = true; }, kStoredToken, false, kStoredToken},
      {"locked, unlocked empty", [](FakeSecretStore& s) { s.failLookups = true; }, std::nullopt, false, std::nullopt},
      {"locked, the user links meanwhile", [](FakeSecretStore& s) { s.failLookups = true; }, kStoredToken, true, kOtherStored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no old key, a token can only come from the store or from the link.
    defaults->remove("VeyTavoliFoyer");
    secrets = std::make_shared<FakeSecretStore>();
    secrets->secret = c.inStore;
    c.atStart(*secrets);
    bridge = FriendBridge::create({*defaults, secrets, sockets, "https://drop.test"});
    // Carries the silent store past its limit. Loading then counts as finished although no token
    // is known, which is what the two checks below require.
    queue.advance(Seconds{5});
    queue.runPending();
    ASSERT_TRUE(bridge->foyerLoaded());
    EXPECT_EQ(bridge->tavoliFoyer.get(), std::nullopt);
    if (c.userLinks) bridge->acceptPartner({"demande", "Léa", "777777", true, kOtherStored, false});
    // Lets the work started by the link finish before the unlock, so the late answer meets a token
    // already set and must not replace it with kStoredToken.
    queue.runPending();
    secrets->silent = false;
    secrets->unlock();
    queue.runPending();
    EXPECT_EQ(bridge->tavoliFoyer.get(), c.token);
  }
}

// No queue turn is needed here: with no store to ask, the old key's token is published within
// create(). The key must stay, as it is the only lasting copy.
TEST_F(StorageTest, WithoutAStoreTheTokenStaysInMemory) {
  defaults->set("VeyTavoliFoyer", kStoredToken);
  bridge = FriendBridge::create({*defaults, nullptr, nullptr, ""});
  EXPECT_EQ(bridge->tavoliFoyer.get(), kStoredToken);
  EXPECT_EQ(defaults->string("VeyTavoliFoyer"), kStoredToken);
}

TEST_F(StorageTest, HasIncoming) {
  make();
  EXPECT_FALSE(bridge->hasIncoming());
  // A party request alone is enough, without any connection or message.
  bridge->incomingParty = std::vector<FriendBridge::PartyRequest>{{"id", "A", "1"}};
  EXPECT_TRUE(bridge->hasIncoming());
}

}  // namespace
}  // namespace brim

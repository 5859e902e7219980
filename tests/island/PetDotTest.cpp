// The pet tab's dot in the island's tab row, from the pet model's state.
#include "IslandFixture.h"

#include "pet/model/NuveloFoyer.h"

#include "support/Json.h"

using namespace brim;
using namespace brim::test;

namespace {

using PetDot = IslandFixture;

// Malformed JSON throws in parse, so a typo in a literal ends the test instead of passing as some
// default state.
NuveloEtat etat(const char* json) { return NuveloEtat::decode(nlohmann::json::parse(json)).value(); }

// One host lives through all the rows in order, so each row also tests the change from the one
// before: the dot goes 0, 0, 1, 1, 0, and the last row proves it leaves again.
TEST_F(PetDot, ShowsForAnUnreadWordOrASickPet) {
  model->friendBridge.tavoli = FriendBridge::Friend{"Léa", "L1"};
  model->friendBridge.tavoliFoyer = "jeton-de-test-0123456789";
  model->island.expanded = true;
  auto h = host();
  struct Case {
    const char* name;
    std::optional<NuveloEtat> etat;
    int dot;
  };
  // Missing keys count too: word "b" has no "lu" and is expected to be unread, while {} is
  // expected to be neither sick nor unread.
  const Case cases[] = {
      {"no state", std::nullopt, 0},
      {"all read, healthy", etat(R"({"mots": [{"id": "a", "lu": true}], "malade": false})"), 0},
      {"an unread word", etat(R"({"mots": [{"id": "a", "lu": true}, {"id": "b"}]})"), 1},
      {"sick", etat(R"({"malade": true})"), 1},
      {"healthy again", etat(R"({})"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->pet().etat = c.etat;
    settle(*h, 0.5);
    // Proves the tab itself is there, so a dot count of 0 cannot come from a missing tab row.
    EXPECT_EQ(h->count("tab.nuvelo"), 1);
    EXPECT_EQ(h->count("tab.nuvelo.dot"), c.dot);
  }
}

TEST_F(PetDot, OnlyARealChangeOfTheDotRebuildsAnotherTab) {
  model->friendBridge.tavoli = FriendBridge::Friend{"Léa", "L1"};
  model->friendBridge.tavoliFoyer = "jeton-de-test-0123456789";
  model->island.expanded = true;
  model->pet().etat = etat(R"({"xp": 1})");
  auto h = host();
  settle(*h, 1);
  // Both checks below need this quiet start: a frame still pending here would fail the first and
  // let the second pass for nothing.
  ASSERT_FALSE(h->host().needsFrame());
  // A state that changes nothing the home tab shows.
  model->pet().etat = etat(R"({"xp": 2, "stats": {"calins": 30}})");
  EXPECT_FALSE(h->host().needsFrame());
  // The positive signal: an unread word asks for a frame.
  model->pet().etat = etat(R"({"xp": 2, "mots": [{"id": "a"}]})");
  EXPECT_TRUE(h->host().needsFrame());
  settle(*h, 0.5);
  EXPECT_EQ(h->count("tab.nuvelo.dot"), 1);
}

}  // namespace

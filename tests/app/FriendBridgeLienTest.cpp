/*
 * Changes the friend bridge directly and checks that the adapter over it passes on the partner,
 * the home token and incoming signals, and that an outgoing signal reaches the bridge's outbox
 * only while a partner is set.
 */
#include "app/FriendBridgeLien.h"

#include "AppFixture.h"

using namespace brim;

using FriendLink = brim::test::AppFixture;

TEST_F(FriendLink, PetModelSeesThePartnerTokenAndSignal) {
  auto& bridge = model->friendBridge;
  FriendBridgeLien lien(bridge);
  std::vector<std::optional<NuveloLien::Partenaire>> seen;
  std::vector<std::optional<std::string>> tokens;
  auto a = lien.sinkTavoli([&](const auto& p) { seen.push_back(p); });
  auto b = lien.sinkTavoliFoyer([&](const auto& t) { tokens.push_back(t); });
  bridge.tavoli = FriendBridge::Friend{"Léa", "123456"};
  bridge.tavoliFoyer = std::string("abcdefghijklmnop");
  // Only one assignment followed the subscription, so the other value is the one the sink reported
  // on subscribing.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back(), (NuveloLien::Partenaire{"Léa", "123456"}));
  EXPECT_EQ(tokens.back(), std::optional<std::string>("abcdefghijklmnop"));
  EXPECT_EQ(lien.tavoli(), (NuveloLien::Partenaire{"Léa", "123456"}));

  std::string heard;
  lien.setOnNuveloMaj([&](const std::string& quoi) { heard = quoi; });
  bridge.onNuveloMaj("calin");
  EXPECT_EQ(heard, "calin");

  std::size_t before = bridge.outbox().size();
  lien.signalerMaj("repas");
  ASSERT_EQ(bridge.outbox().size(), before + 1);
  // The recipient is taken from the second field of the partner set above.
  EXPECT_EQ(bridge.outbox().back()["to"], "123456");
  EXPECT_EQ(bridge.outbox().back()["message"]["type"], "nuvelo_maj");
  EXPECT_EQ(bridge.outbox().back()["message"]["quoi"], "repas");

  // With the partner gone the count must stay at before + 1, the message sent for "repas".
  bridge.tavoli = std::nullopt;
  lien.signalerMaj("bain");  // no partner: nothing
  EXPECT_EQ(bridge.outbox().size(), before + 1);
  bridge.tavoliFoyer = std::nullopt;
}

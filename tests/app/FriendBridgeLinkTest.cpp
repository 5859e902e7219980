/*
 * Puts a real bridge on a scripted socket and checks the link over it in both directions: partner,
 * token and signals coming in, and update messages going out as socket frames. The socket must go
 * through its opening exchange before anything sent can be observed.
 */
#include "app/FriendBridgeLink.h"

#include "AppFixture.h"
#include "support/Scratch.h"

#include "support/Json.h"

using namespace brim;

using FriendLink = brim::test::AppFixture;

TEST_F(FriendLink, PetModelSeesThePartnerTokenAndSignal) {
  // A connected bridge over the scripted relay shows what leaves.
  brim::test::Scratch folder;
  // The folder and the settings are declared before the bridge, so they are destroyed after it.
  UserDefaults settings(folder.path().string());
  auto sockets = std::make_shared<ScriptedWebSocketFactory>();
  auto owner = FriendBridge::create({settings, nullptr, sockets, "https://drop.test"});
  auto& bridge = *owner;
  bridge.saveName("Noé");
  sockets->last().open();
  // Engine.IO opens with packet 0, and 40 then confirms the Socket.IO connection; the order
  // matters.
  sockets->last().text("0{}");
  sockets->last().text("40");
  auto outbox = [&] {
    std::vector<nlohmann::json> sent;
    // An event frame is 42, an acknowledgement id, then a JSON array of name and payload. Cutting
    // three characters relies on the id being the single digit 1 or 2; element 1 is the payload.
    for (const auto& t : sockets->last().texts())
      if (t.rfind("421", 0) == 0 || t.rfind("422", 0) == 0) sent.push_back(nlohmann::json::parse(t.substr(3))[1]);
    return sent;
  };
  FriendBridgeLink link(bridge);
  std::vector<std::optional<FriendsLink::Friend>> seen;
  std::vector<std::optional<std::string>> tokens;
  auto a = link.sinkTavoli([&](const auto& p) { seen.push_back(p); });
  auto b = link.sinkTavoliFoyer([&](const auto& t) { tokens.push_back(t); });
  bridge.tavoli = FriendBridge::Friend{"Léa", "123456"};
  bridge.tavoliFoyer = std::string("abcdefghijklmnop");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back(), (FriendsLink::Friend{"Léa", "123456"}));
  EXPECT_EQ(tokens.back(), std::optional<std::string>("abcdefghijklmnop"));
  EXPECT_EQ(link.tavoli(), (FriendsLink::Friend{"Léa", "123456"}));

  std::string heard;
  link.setOnNuveloMaj([&](const std::string& quoi) { heard = quoi; });
  bridge.onNuveloMaj("calin");
  EXPECT_EQ(heard, "calin");

  // Counted from here because the connection may already have sent events of its own.
  std::size_t before = outbox().size();
  link.sendNuveloMaj("repas");
  ASSERT_EQ(outbox().size(), before + 1);
  EXPECT_EQ(outbox().back()["to"], "123456");
  EXPECT_EQ(outbox().back()["msg"]["type"], "nuvelo_maj");
  EXPECT_EQ(outbox().back()["msg"]["quoi"], "repas");

  bridge.tavoli = std::nullopt;
  link.sendNuveloMaj("bain");  // no partner: nothing
  EXPECT_EQ(outbox().size(), before + 1);
}

// The party card of a host with no track names what plays here, as the
// system model's music poll finds it.
#include "PartyFixture.h"

#include "island/state/IslandState.h"
#include "party/view/VeyPartyView.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

// Builds the party card of a host whose model holds no track and reads its two text lines before
// and after the first music poll. textIn joins the text of the text nodes under a found node, and
// gives an empty string for null. The fake players are passed to the fixture because start() needs
// its fake facilities.
std::string textIn(ui::Node* n) {
  std::string out;
  std::function<void(ui::Node&)> walk = [&](ui::Node& c) {
    if (auto* t = dynamic_cast<ui::TextNode*>(&c)) out += t->text();
    c.forEachChild(walk);
  };
  if (n) walk(*n);
  return out;
}

TEST(PartyCard, WithNoTrackItNamesWhatPlaysHere) {
  auto players = std::make_shared<FakeMediaPlayers>();
  players->applicationNames = {{"com.spotify.Client", "Spotify"}};
  test::PartyFixture f("", nullptr, players);
  f.ready();
  f.bridge->host();
  f.queue.runPending();
  f.post(R"({"type":"joined"})");
  f.queue.runPending();
  const Published<bool> noHud{false};
  const Published<std::optional<std::string>> noUpdate{std::nullopt};
  IslandState island({f.data->music, noHud, noHud, noUpdate});
  ui::TextFields fields;
  ui::TestHost h([&](ui::BuildContext&) {
    return VeyPartyView({island, ui::Color::white(), {}, *f.bridge, *f.data, fields, std::nullopt, std::nullopt, {480, 196}})
        .body();
  }, {480, 196});
  h.update();
  ASSERT_NE(h.find("party.room"), nullptr);
  EXPECT_EQ(textIn(h.find("party.title")), "Aucune lecture");
  EXPECT_EQ(textIn(h.find("party.artist")), "Aucun lecteur");  // before the first poll

  f.data->start();
  // Waits for the placeholder to go, not for the right name, so a wrong name still fails in the
  // check below.
  ASSERT_TRUE(f.queue.runUntil([&] { return f.data->playersName() != "Aucun lecteur"; }));
  // The tree was built with the old name and has to be built again to show the new one.
  h.host().invalidate();
  h.update();
  EXPECT_EQ(textIn(h.find("party.title")), "Aucune lecture");
  EXPECT_EQ(textIn(h.find("party.artist")), "Spotify");
}

}  // namespace
}  // namespace brim

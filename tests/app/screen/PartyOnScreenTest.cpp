// The party tab on a real X server, its page served with its rooms by a
// Socket.IO server of the tests (tests/party/rooms): "Créer" opens a room,
// "Quitter le salon" brings the lobby back, and six digits typed with the
// keyboard join that room once.
#include "IslandLayout.h"
#include "ScreenFixture.h"

#include "support/NodeServer.h"
#include "support/Scratch.h"
#include "support/BuildPaths.h"

#include "support/Json.h"

#include <fstream>

using namespace brim;
using namespace brim::test;

namespace {

using Json = nlohmann::json;

// The island's bottom edge on the screen: the first row of desktop under
// the island, looked for down a column inside it.
int islandBottom(int x) {
  Shot s;
  int y = 40;
  while (y < 1000 && !(s.at(x, y) == kDesktop)) ++y;
  return y;
}

void onPartyTab(AppRoot& r) { r.island.view = AppView::party; }

}  // namespace

using PartyOnScreen = ScreenFixture;

TEST_F(PartyOnScreen, CreateLeaveAndJoinWithTypedDigits) {
  ASSERT_TRUE(std::filesystem::exists(std::string(brim::paths::kRelayDir) + "/node_modules/socket.io"))
      << "run npm ci in " << brim::paths::kRelayDir << " (scripts/test.sh does)";
  Scratch scratch;
  NodeServer rooms(scratch, std::string(brim::paths::kSourceDir) + "/tests/party/rooms/rooms.js",
                   {"NODE_PATH=" + std::string(brim::paths::kRelayDir) + "/node_modules"}, "rooms");
  const int port = rooms.start();
  ASSERT_GT(port, 0);
  auto events = [&](const std::string& name) {
    std::vector<Json> out;
    for (auto& l : rooms.lines())
      if (l.value("event", "") == name) out.push_back(l);
    return out;
  };
  writeSettings({{"vey.system.partyURL", "http://127.0.0.1:" + std::to_string(port)}});

  Program brimlet(brim::paths::kBrimlet, env({{"BRIMLET_DEMO", "musicx"}}));
  ASSERT_TRUE(eventually([] { return Shot().at(864, 150).black(); })) << "the island did not open";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  // The tab bar's music note opens the party tab: the lobby, 210 high.
  clickAt(onScreen("tab.party", [](AppRoot&) {}));
  const Point create = onScreen("party.create", onPartyTab);
  const int column = int(create.x) - 60;  // inside the island, clear of its rounded corners
  ASSERT_TRUE(eventually([&] { return islandBottom(column) == 210; })) << islandBottom(column);
  // The page loads when the tab first asks for the engine; the lobby works before it is ready.
  ASSERT_TRUE(eventually([&] { return !events("connection").empty(); })) << "the party page never connected";
  Shot().save("party-lobby.png");

  // "Créer": the host's room, 196 high, joined on the page.
  clickAt(create);
  ASSERT_TRUE(eventually([&] { return events("join").size() == 1; })) << "the room was never joined";
  const std::string hosted = events("join")[0].value("code", "");
  EXPECT_EQ(hosted.size(), 6u);
  // The server's join comes before the page's answer reaches the island: a
  // loaded machine takes over a second between the two.
  EXPECT_TRUE(eventually([&] { return islandBottom(column) == 196; })) << islandBottom(column);
  EXPECT_TRUE(settles([&] { return islandBottom(column); }));
  EXPECT_EQ(islandBottom(column), 196);
  // The host's track reaches the room.
  EXPECT_TRUE(eventually([&] { return !events("state").empty(); }));
  Shot().save("party-room.png");

  // "Quitter le salon": the lobby again, at 210.
  clickAt(onScreen("party.leave", [](AppRoot& r) {
    onPartyTab(r);
    r.partyBridge().host();
  }));
  ASSERT_TRUE(eventually([&] { return events("leave").size() == 1; })) << "the room was never left";
  EXPECT_TRUE(eventually([&] { return islandBottom(column) == 210; })) << islandBottom(column);
  EXPECT_TRUE(settles([&] { return islandBottom(column); }));
  EXPECT_EQ(islandBottom(column), 210);

  // Six digits typed into the code field join that room, once.
  clickAt(onScreen("party.field", onPartyTab));
  run({"xdotool", "type", "--delay", "80", "482913"});
  ASSERT_TRUE(eventually([&] { return events("join").size() >= 2; })) << "the typed code never joined";
  // The page answers the join: the guest's room shows.
  EXPECT_TRUE(eventually([&] { return islandBottom(column) == 196; })) << islandBottom(column);
  Shot().save("party-guest.png");
  auto joins = events("join");
  ASSERT_EQ(joins.size(), 2u);
  EXPECT_EQ(joins[1].value("code", ""), "482913");
}

// The friends panel on a real X server, against a Socket.IO relay on
// 127.0.0.1 and a second client (node, socket.io-client): a code typed into
// "Code ami" with the keyboard goes out as a friend request, and a request
// from the other client is accepted with a click.
#include "IslandLayout.h"
#include "ScreenFixture.h"

#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "friends/RelayFixture.h"
#include "island/views/IslandView.h"
#include "support/FakeAppPlatform.h"
#include "support/Scratch.h"
#include "ui/TestHost.h"
#include "support/BuildPaths.h"

#include <fstream>

using namespace brim;
using namespace brim::test;

namespace {


}  // namespace

using FriendsPanelScreen = ScreenFixture;

TEST_F(FriendsPanelScreen, TypedCodeGoesOutAndARequestIsAcceptedWithAClick) {
  ASSERT_TRUE(std::filesystem::exists(std::string(brim::paths::kRelayDir) + "/node_modules/socket.io-client"))
      << "run npm ci in " << brim::paths::kRelayDir << " (scripts/test.sh does)";
  Scratch scratch;
  Relay relay(scratch, {});
  const int port = relay.start();
  ASSERT_GT(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  writeSettings({{"vey.system.dropURL", url}, {"VeyMyName", "Noé"}, {"VeyMyCode", "123456"}});

  Program brimlet(brim::paths::kBrimlet, env({{"BRIMLET_DEMO", "musicx"}}));
  ASSERT_TRUE(eventually([&] {
    return relay.logged([](const Json& l) { return l.value("event", "") == "friend-listen" && l.value("code", "") == "123456"; });
  })) << "the program never listened on the relay";
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 150).black(); })) << "the island did not open";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  // A code typed with the keyboard, then Return.
  auto named = [](AppRoot& r) { r.friendBridge.saveName("Noé"); };
  clickAt(onScreen("friends.codeField", named));
  run({"xdotool", "type", "--delay", "60", "777 777"});
  run({"xdotool", "key", "Return"});
  EXPECT_TRUE(eventually([&] {
    return relay.logged([](const Json& l) {
      return l.value("event", "") == "friend-send" && l.value("type", "") == "friend_request" && l.value("to", "") == "777777";
    });
  })) << "no friend request for the typed code";

  // Another client asks to be friends: its row comes, and "Accepter" answers.
  Program client("/usr/bin/node", {},
                 {std::string(brim::paths::kRelayDir) + "/client.js", url, "654321", "123456",
                  Json({{"type", "friend_request"}, {"name", "Léa"}, {"code", "654321"}}).dump()});
  ASSERT_TRUE(eventually([&] {
    return relay.logged([](const Json& l) {
      return l.value("type", "") == "friend_request" && l.value("to", "") == "123456" && l.value("delivered", false);
    });
  })) << "the other client's request did not reach the program";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  Shot().save("request");
  clickAt(onScreen("friends.invitation.ok", [&](AppRoot& r) {
    named(r);
    r.friendBridge.incomingRequests = {{"r", "Léa", "654321"}};
  }));
  EXPECT_TRUE(eventually([&] {
    return relay.logged([](const Json& l) {
      return l.value("type", "") == "friend_accept" && l.value("to", "") == "654321";
    });
  })) << "accepting sent nothing";
  Shot().save("accepted");
}

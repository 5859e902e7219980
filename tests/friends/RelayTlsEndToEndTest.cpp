// Two friends channels against a real Socket.IO relay over wss with a test
// authority.
#include "RelayFixture.h"

namespace brim {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

TEST_F(RelayEndToEndTest, FriendsOverWssWithATestAuthority) {
  // A test authority and a certificate for 127.0.0.1 signed by it.
  auto sh = [&](const std::string& cmd) { return std::system(("cd " + scratch.path().string() + " && " + cmd + " >/dev/null 2>&1").c_str()); };
  ASSERT_EQ(sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=BrimletTestCA -keyout ca.key -out ca.pem"), 0);
  scratch.write("ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  ASSERT_EQ(sh("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout relay.key -out relay.csr"), 0);
  ASSERT_EQ(sh("openssl x509 -req -in relay.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out relay.pem"), 0);
  Relay relay(scratch, {"RELAY_CERT=" + (scratch / "relay.pem"), "RELAY_KEY=" + (scratch / "relay.key")});
  const int port = relay.start();
  ASSERT_GT(port, 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(port);

  // Without the authority the relay is not trusted.
  auto stranger = bridge(url);
  stranger->saveName("Eve");
  runFor([] { return false; }, 1.5);
  EXPECT_FALSE(*stranger->online);
  EXPECT_FALSE(relay.logged([](const Json& l) { return l.value("event", "") == "connection"; }));
  bridges.clear();

  auto a = bridge(url, scratch / "ca.pem"), b = bridge(url, scratch / "ca.pem");
  b->onNotice = [this](const std::string& t) { notices.push_back(t); };
  befriend(relay, *a, *b);
}

}  // namespace
}  // namespace brim

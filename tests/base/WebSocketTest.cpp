// The libsoup websocket client against a websocket server on loopback, and
// the scripted double's contract.
#include "base/WebSocket.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>
#include <vector>

namespace brim {
namespace {

// Echoes every frame back; "close:N" closes with code N.
class EchoServer {
 public:
  EchoServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_websocket_handler(server_, "/ws", nullptr, nullptr, &EchoServer::onConnection, this, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~EchoServer() {
    for (auto* c : conns_) g_object_unref(c);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }
  std::vector<std::string> received;

 private:
  static void onConnection(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* conn, gpointer data) {
    auto* self = static_cast<EchoServer*>(data);
    self->conns_.push_back(SOUP_WEBSOCKET_CONNECTION(g_object_ref(conn)));
    soup_websocket_connection_set_max_incoming_payload_size(conn, 0);
    g_signal_connect(conn, "message", G_CALLBACK(&EchoServer::onMessage), self);
  }
  static void onMessage(SoupWebsocketConnection* conn, gint type, GBytes* message, gpointer data) {
    auto* self = static_cast<EchoServer*>(data);
    gsize n = 0;
    auto* p = static_cast<const char*>(g_bytes_get_data(message, &n));
    std::string text(p ? p : "", n);
    self->received.push_back(text);
    if (text.rfind("close:", 0) == 0) {
      soup_websocket_connection_close(conn, gushort(std::stoi(text.substr(6))), nullptr);
      return;
    }
    soup_websocket_connection_send_message(conn, SoupWebsocketDataType(type), message);
  }
  SoupServer* server_ = nullptr;
  std::vector<SoupWebsocketConnection*> conns_;
  int port_ = 0;
};

struct Events {
  bool open = false;
  std::vector<std::string> texts, binaries;
  std::vector<int> closes;
  void attach(WebSocketConnection& c) {
    c.onOpen = [this] { open = true; };
    c.onText = [this](const std::string& t) { texts.push_back(t); };
    c.onBinary = [this](const std::string& b) { binaries.push_back(b); };
    c.onClosed = [this](int code) { closes.push_back(code); };
  }
};

class WebSocketTest : public ::testing::Test {
 protected:
  bool wait(const std::function<bool()>& pred) { return queue.runUntil(pred); }
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  SoupWebSocketFactory factory;
};

TEST_F(WebSocketTest, TextAndBinaryFramesBothWays) {
  EchoServer server;
  Events ev;
  auto ws = factory.connect({.url = server.url()});
  ev.attach(*ws);
  ASSERT_TRUE(wait([&] { return ev.open; }));
  std::vector<bool> results;
  ws->sendText("42[\"héllo\"]", [&](bool ok) { results.push_back(ok); });
  ws->sendBinary(std::string("\0\x01\xff", 3), [&](bool ok) { results.push_back(ok); });
  ASSERT_TRUE(wait([&] { return ev.texts.size() == 1 && ev.binaries.size() == 1; }));
  EXPECT_EQ(ev.texts[0], "42[\"héllo\"]");
  EXPECT_EQ(ev.binaries[0], std::string("\0\x01\xff", 3));
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  EXPECT_TRUE(ev.closes.empty());
}

TEST_F(WebSocketTest, PeerCloseArrivesOnceWithItsCode) {
  EchoServer server;
  Events ev;
  auto ws = factory.connect({.url = server.url()});
  ev.attach(*ws);
  ASSERT_TRUE(wait([&] { return ev.open; }));
  ws->sendText("close:4001", nullptr);
  ASSERT_TRUE(wait([&] { return !ev.closes.empty(); }));
  queue.runUntil([] { return false; }, Seconds{0.2});
  EXPECT_EQ(ev.closes, (std::vector<int>{4001}));
  bool answered = false, sent = true;
  ws->sendText("late", [&](bool ok) { answered = true, sent = ok; });
  ASSERT_TRUE(wait([&] { return answered; }));
  EXPECT_FALSE(sent);
}

TEST_F(WebSocketTest, AnOversizedIncomingFrameClosesTheConnection) {
  EchoServer server;
  Events ev;
  auto ws = factory.connect({.url = server.url(), .maxIncomingPayload = 64});
  ev.attach(*ws);
  ASSERT_TRUE(wait([&] { return ev.open; }));
  ws->sendText(std::string(64, 'a'), nullptr);
  ASSERT_TRUE(wait([&] { return ev.texts.size() == 1; }));
  ws->sendText(std::string(65, 'b'), nullptr);
  ASSERT_TRUE(wait([&] { return !ev.closes.empty(); }));
  queue.runUntil([] { return false; }, Seconds{0.2});
  EXPECT_EQ(ev.texts.size(), 1u);
  EXPECT_EQ(ev.closes.size(), 1u);
}

TEST_F(WebSocketTest, ClosingByTheClientEndsEveryEvent) {
  EchoServer server;
  Events ev;
  auto ws = factory.connect({.url = server.url()});
  ev.attach(*ws);
  ASSERT_TRUE(wait([&] { return ev.open; }));
  ws->sendText("echo", nullptr);
  ws->close(1001);
  ASSERT_TRUE(wait([&] { return server.received.size() == 1; }));
  queue.runUntil([] { return false; }, Seconds{0.2});
  EXPECT_TRUE(ev.texts.empty());
  EXPECT_TRUE(ev.closes.empty());
}

TEST_F(WebSocketTest, RefusedAddressesFailAsAClose) {
  struct Case {
    const char* name;
    std::string url;
  };
  EchoServer server;
  const std::vector<Case> cases = {
      {"plain ws to another host", "ws://192.0.2.1:80/ws"},
      {"not a websocket scheme", "http://127.0.0.1:1/ws"},
      {"not a URL", "::"},
      {"nobody listening", "ws://127.0.0.1:1/ws"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Events ev;
    auto ws = factory.connect({.url = c.url});
    ev.attach(*ws);
    ASSERT_TRUE(wait([&] { return !ev.closes.empty(); }));
    EXPECT_FALSE(ev.open);
    EXPECT_EQ(ev.closes, (std::vector<int>{1006}));
  }
}

TEST(WebSocketLoopback, Hosts) {
  struct Case {
    const char* host;
    bool loopback;
  };
  for (const auto& c : std::vector<Case>{{"127.0.0.1", true}, {"127.9.8.7", true}, {"localhost", true},
                                         {"[::1]", true}, {"::1", true}, {"128.0.0.1", false},
                                         {"example.org", false}, {"", false}, {"127.0.0.1.example.org", false}}) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isLoopbackHost(c.host), c.loopback);
  }
}

TEST(ScriptedWebSocketTest, EventsStopAtTheFirstEndAndSendsAnswerOnce) {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  ScriptedWebSocketFactory factory;
  auto ws = factory.connect({.url = "wss://relay.test/"});
  Events ev;
  ev.attach(*ws);
  auto& s = factory.last();
  std::vector<bool> results;
  ws->sendText("before open", [&](bool ok) { results.push_back(ok); });
  s.open();
  s.text("0{}");
  s.binary("\x01");
  ws->sendText("40", [&](bool ok) { results.push_back(ok); });
  s.failSends(true);
  ws->sendText("refused", [&](bool ok) { results.push_back(ok); });
  EXPECT_TRUE(results.empty()) << "completions run on a later turn";
  queue.runPending();
  EXPECT_EQ(results, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.texts(), (std::vector<std::string>{"40"}));
  s.closeByPeer(4000);
  s.text("after");
  s.closeByPeer(4001);
  EXPECT_EQ(ev.texts, (std::vector<std::string>{"0{}"}));
  EXPECT_EQ(ev.binaries, (std::vector<std::string>{"\x01"}));
  EXPECT_EQ(ev.closes, (std::vector<int>{4000}));
}

}  // namespace
}  // namespace brim

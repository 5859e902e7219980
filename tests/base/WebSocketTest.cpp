// The libsoup websocket client against a websocket server on loopback, and
// the scripted double's contract.
#include "base/WebSocket.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <optional>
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
    // Port 0 lets the system pick a free port, which is then read back from the server's URI, so
    // tests don't compete for a fixed one.
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~EchoServer() {
    // Gives back the references taken in onConnection.
    for (auto* c : conns_) g_object_unref(c);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }
  std::vector<std::string> received;

 private:
  static void onConnection(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* conn, gpointer data) {
    auto* self = static_cast<EchoServer*>(data);
    // The connection must be referenced to outlive this handler; without it the echo would end as
    // soon as the handshake was done.
    self->conns_.push_back(SOUP_WEBSOCKET_CONNECTION(g_object_ref(conn)));
    // Zero lifts the server's own limit, so in the size tests it is the client's limit that acts.
    soup_websocket_connection_set_max_incoming_payload_size(conn, 0);
    g_signal_connect(conn, "message", G_CALLBACK(&EchoServer::onMessage), self);
  }
  static void onMessage(SoupWebsocketConnection* conn, gint type, GBytes* message, gpointer data) {
    auto* self = static_cast<EchoServer*>(data);
    gsize n = 0;
    auto* p = static_cast<const char*>(g_bytes_get_data(message, &n));
    std::string text(p ? p : "", n);
    // Recorded before the close branch, so a test can wait for a message's arrival even when it
    // expects no echo.
    self->received.push_back(text);
    if (text.rfind("close:", 0) == 0) {
      // The code follows the six characters of the prefix: "close:4001" closes with 4001.
      soup_websocket_connection_close(conn, gushort(std::stoi(text.substr(6))), nullptr);
      return;
    }
    // Passing the type on keeps text as text and binary as binary.
    soup_websocket_connection_send_message(conn, SoupWebsocketDataType(type), message);
  }
  SoupServer* server_ = nullptr;
  std::vector<SoupWebsocketConnection*> conns_;
  int port_ = 0;
};

// A websocket server written by hand on a GIO socket service, for what no
// library server sends: fragmented messages and broken handshakes. It reads
// one request head, then writes whatever answer() returns for its key, all
// at once.
class RawServer {
 public:
  explicit RawServer(std::function<std::string(const std::string& key)> answer) : answer_(std::move(answer)) {
    service_ = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    // The requested port is 0, so bound receives the address really taken, and the port in url()
    // comes from there.
    g_socket_listener_add_address(G_SOCKET_LISTENER(service_), any, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                  nullptr, &bound, nullptr);
    port_ = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)) : 0;
    if (bound) g_object_unref(bound);
    g_object_unref(any);
    g_object_unref(loopback);
    // Connected before the service starts, so an early connection already finds its handler.
    g_signal_connect(service_, "incoming", G_CALLBACK(&RawServer::onIncoming), this);
    g_socket_service_start(service_);
  }
  ~RawServer() {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    for (auto& c : conns_) g_io_stream_close(G_IO_STREAM(c->conn), nullptr, nullptr);
    g_object_unref(service_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws?x=1"; }
  // The request heads received.
  std::vector<std::string> heads;

 private:
  // State of one accepted connection. It lives on the heap in conns_ because the asynchronous
  // reads and the write go on using buf and reply after the calls that started them have returned.
  struct Conn {
    RawServer* server;
    GSocketConnection* conn;
    std::string head;
    std::string reply;
    char buf[1024];
    // Releases the reference taken in onIncoming.
    ~Conn() { g_object_unref(conn); }
  };
  static gboolean onIncoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
    auto* self = static_cast<RawServer*>(data);
    auto c = std::make_unique<Conn>();
    c->server = self;
    c->conn = G_SOCKET_CONNECTION(g_object_ref(conn));
    // Stays valid after the move and when conns_ grows, since only the owning pointers move and
    // not the Conn.
    Conn* raw = c.get();
    self->conns_.push_back(std::move(c));
    readMore(raw);
    // TRUE tells the service that the connection has been dealt with.
    return TRUE;
  }
  // Starts one read; onRead calls back here until the head is complete, so at most one read is
  // pending on a connection.
  static void readMore(Conn* c) {
    g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(c->conn)), c->buf, sizeof c->buf,
                              G_PRIORITY_DEFAULT, nullptr, &RawServer::onRead, c);
  }
  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<Conn*>(data);
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    // Zero means the peer closed and a negative count means an error; either way no answer is
    // written.
    if (n <= 0) return;
    c->head.append(c->buf, std::size_t(n));
    // Searched in everything gathered so far, because the blank line may be split between two
    // reads.
    auto end = c->head.find("\r\n\r\n");
    if (end == std::string::npos) return readMore(c);
    // Keeps the blank line and drops anything read past it.
    c->head.resize(end + 4);
    c->server->heads.push_back(c->head);
    std::string key;
    const std::string name = "sec-websocket-key: ";
    // Header names ignore case, so the search uses a lowered copy. The key is cut from the
    // original at the same offset because base64 is case-sensitive. If the header is absent, key
    // stays empty.
    std::string lower = c->head;
    for (auto& ch : lower) ch = char(g_ascii_tolower(ch));
    if (auto at = lower.find(name); at != std::string::npos)
      key = c->head.substr(at + name.size(), c->head.find("\r\n", at) - at - name.size());
    c->reply = c->server->answer_(key);
    // An empty answer stands for a server that hangs up without replying.
    if (c->reply.empty()) {
      g_io_stream_close(G_IO_STREAM(c->conn), nullptr, nullptr);
      return;
    }
    // The buffer must stay unchanged until the write ends, which is why the text was stored in the
    // Conn. The connection is left open afterwards, so a later close comes from the client's side.
    g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(c->conn)), c->reply.data(),
                                    c->reply.size(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
  }

  std::function<std::string(const std::string&)> answer_;
  GSocketService* service_ = nullptr;
  int port_ = 0;
  std::vector<std::unique_ptr<Conn>> conns_;
};

// The handshake proof of RFC 6455: the key with a fixed suffix, hashed with SHA-1 and written in
// base64. The 20 digest bytes become 28 characters.
std::string acceptOf(const std::string& key) {
  std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  guint8 digest[20];
  // Holds the buffer's size going in and the number of bytes written coming out.
  gsize len = sizeof digest;
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), gssize(text.size()));
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = b64;
  g_free(b64);
  return out;
}

// A correct upgrade answer for key. extra must be whole header lines, each ending in CRLF, because
// the blank line that ends the head is added right after it.
std::string switching(const std::string& key, const std::string& extra = {}) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         acceptOf(key) + "\r\n" + extra + "\r\n";
}

// One unmasked server frame.
std::string frame(unsigned opcode, bool fin, const std::string& payload) {
  std::string f;
  f += char((fin ? 0x80 : 0) | opcode);
  if (payload.size() < 126) {
    f += char(payload.size());
  } else {
    // Two big-endian length bytes follow the 126. There is no 64-bit form here, so a payload must
    // stay below 65536 bytes.
    f += char(126);
    f += char(payload.size() >> 8);
    f += char(payload.size() & 0xff);
  }
  return f + payload;
}

// Records what a connection reports, in order. The handlers hold this object's address, so it must
// outlive their use; the tests declare it before the connection, which is therefore destroyed
// first.
struct Events {
  bool open = false;
  std::vector<std::string> texts, binaries;
  std::vector<int> closes;
  // The tests call this after connect has returned and before they turn the queue, so they count
  // on no event being reported from within connect itself.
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
  // Declared after queue, so it is destroyed while the queue still exists.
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
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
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
  // The predicate is never true, so this simply turns the queue for 0.2 seconds and gives a second
  // close event the chance to show up.
  queue.runUntil([] { return false; }, Seconds{0.2});
  EXPECT_EQ(ev.closes, (std::vector<int>{4001}));
  // sent starts as true so that the false checked below can only come from the completion.
  bool answered = false, sent = true;
  ws->sendText("late", [&](bool ok) { answered = true, sent = ok; });
  ASSERT_TRUE(wait([&] { return answered; }));
  EXPECT_FALSE(sent);
}

TEST_F(WebSocketTest, AnOversizedIncomingFrameClosesTheConnection) {
  EchoServer server;
  Events ev;
  // The echo brings back what is sent: 64 bytes are right at the limit and arrive, 65 close the
  // connection without reaching onText.
  auto ws = factory.connect({.url = server.url(), .maxIncomingMessage = 64});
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

TEST_F(WebSocketTest, AMessageIsMeasuredWholeHoweverItIsFragmented) {
  struct Case {
    const char* name;
    std::string frames;  // sent right behind the handshake's answer
    std::vector<std::string> texts;
    std::optional<int> closed;
  };
  // Against a limit of 64, 30 + 30 + 4 just fits, while 30 + 30 + 30 does not. In the case that
  // starts with "first", 30 + 30 + 4 + 4 makes 68, so only its last fragment goes over and the
  // earlier message is still delivered.
  const std::string a30(30, 'a'), b30(30, 'b'), c4(4, 'c');
  const std::vector<Case> cases = {
      {"three fragments under the cap", frame(1, false, a30) + frame(0, false, b30) + frame(0, true, c4),
       {a30 + b30 + c4}, std::nullopt},
      {"a ping between fragments", frame(1, false, a30) + frame(9, true, "p") + frame(0, true, b30), {a30 + b30},
       std::nullopt},
      {"three fragments over the cap", frame(1, false, a30) + frame(0, false, b30) + frame(0, true, a30), {}, 1009},
      {"a message before the one over the cap",
       frame(1, true, "first") + frame(1, false, a30) + frame(0, false, b30) + frame(0, false, c4) + frame(0, true, c4),
       {"first"}, 1009},
      {"a thousand one-byte fragments", frame(1, false, "x") + [] {
         std::string f;
         for (int i = 0; i < 1000; ++i) f += frame(0, false, "x");
         return f;
       }(),
       {}, 1009},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Handshake and frames go out in one write, so frame bytes may reach the client together with
    // the head and must not be lost.
    RawServer server([&](const std::string& key) { return switching(key) + c.frames; });
    Events ev;
    auto ws = factory.connect({.url = server.url(), .maxIncomingMessage = 64});
    ev.attach(*ws);
    // The handshake itself is good, so the connection opens even in the cases that end with 1009,
    // the code for a message too big.
    ASSERT_TRUE(wait([&] { return ev.open; }));
    if (c.closed) {
      ASSERT_TRUE(wait([&] { return !ev.closes.empty(); }));
      EXPECT_EQ(ev.closes, (std::vector<int>{*c.closed}));
    } else {
      ASSERT_TRUE(wait([&] { return ev.texts.size() == c.texts.size(); }));
    }
    // Leaves time for a stray text before the final comparison.
    queue.runUntil([] { return false; }, Seconds{0.1});
    EXPECT_EQ(ev.texts, c.texts);
    ASSERT_EQ(server.heads.size(), 1u);
    // The query has to survive into the request line.
    EXPECT_EQ(server.heads[0].rfind("GET /ws?x=1 HTTP/1.1\r\n", 0), 0u) << server.heads[0];
  }
}

TEST_F(WebSocketTest, AnAnswerThatDoesNotOpenThisWebsocketFailsAsAClose) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& key)> answer;
  };
  // Most of these answers depart from a good one in a single point, so each refusal can be traced
  // to that point; the last one sends nothing at all.
  const std::vector<Case> cases = {
      {"another key's accept", [](const std::string&) { return switching("not the key"); }},
      {"a plain reply",
       [](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); }},
      {"no upgrade",
       [](const std::string& key) {
         return "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + acceptOf(key) +
                "\r\n\r\n";
       }},
      {"an extension never asked for",
       [](const std::string& key) { return switching(key, "Sec-WebSocket-Extensions: permessage-deflate\r\n"); }},
      {"a protocol never asked for", [](const std::string& key) { return switching(key, "Sec-WebSocket-Protocol: chat\r\n"); }},
      {"an endless head",
       [](const std::string& key) {
         // The status line is cut from switching's answer because it has already been written
         // before the padding. What remains is a correct handshake, so the 20'000 padding
         // characters are the reason to fail.
         return "HTTP/1.1 101 Switching Protocols\r\nX-Pad: " + std::string(20'000, 'p') + "\r\n" +
                switching(key).substr(std::string("HTTP/1.1 101 Switching Protocols\r\n").size());
       }},
      {"hung up", [](const std::string&) { return std::string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
    Events ev;
    auto ws = factory.connect({.url = server.url()});
    ev.attach(*ws);
    ASSERT_TRUE(wait([&] { return !ev.closes.empty(); }));
    EXPECT_FALSE(ev.open);
    // 1006 is the code for a connection that ended without a close frame; here it also reports one
    // that never opened.
    EXPECT_EQ(ev.closes, (std::vector<int>{1006}));
  }
  // The same server with the right answer opens, and a frame written with
  // the head is not lost.
  RawServer good([](const std::string& key) { return switching(key) + frame(1, true, "hello"); });
  Events ev;
  auto ws = factory.connect({.url = good.url()});
  ev.attach(*ws);
  ASSERT_TRUE(wait([&] { return ev.texts.size() == 1; }));
  EXPECT_TRUE(ev.open);
  EXPECT_EQ(ev.texts[0], "hello");
}

TEST_F(WebSocketTest, ClosingByTheClientEndsEveryEvent) {
  EchoServer server;
  Events ev;
  auto ws = factory.connect({.url = server.url()});
  ev.attach(*ws);
  ASSERT_TRUE(wait([&] { return ev.open; }));
  ws->sendText("echo", nullptr);
  // Called right behind the send, without waiting for it. The text must still reach the server,
  // but its echo must not be reported, nor the close the client asked for itself.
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
  // A plain ws address is accepted for loopback only. The first three entries are refused for what
  // they say, the last because the connection attempt fails.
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
    // Even an address that can't be used must fail on a later turn, since the handlers are set
    // only here.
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
  // The whole 127 block counts, and IPv6 loopback with or without brackets. The last entry begins
  // like a loopback address but is a host name, so comparing the beginning is not enough.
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
  // The scripted side of the connection just made: the test plays the peer through s and the
  // client through ws.
  auto& s = factory.last();
  std::vector<bool> results;
  ws->sendText("before open", [&](bool ok) { results.push_back(ok); });
  s.open();
  s.text("0{}");
  s.binary("\x01");
  ws->sendText("40", [&](bool ok) { results.push_back(ok); });
  // Affects sends from here on; "40" was accepted earlier and still completes with true.
  s.failSends(true);
  ws->sendText("refused", [&](bool ok) { results.push_back(ok); });
  EXPECT_TRUE(results.empty()) << "completions run on a later turn";
  queue.runPending();
  // One answer per send, in the order sent: false before opening, true while open, false once
  // sends fail.
  EXPECT_EQ(results, (std::vector<bool>{false, true, false}));
  // Refused sends leave no trace in the list of sent texts.
  EXPECT_EQ(s.texts(), (std::vector<std::string>{"40"}));
  // The first close ends the events, so the text and the second close that follow are not
  // reported.
  s.closeByPeer(4000);
  s.text("after");
  s.closeByPeer(4001);
  EXPECT_EQ(ev.texts, (std::vector<std::string>{"0{}"}));
  EXPECT_EQ(ev.binaries, (std::vector<std::string>{"\x01"}));
  EXPECT_EQ(ev.closes, (std::vector<int>{4000}));
}

}  // namespace
}  // namespace brim

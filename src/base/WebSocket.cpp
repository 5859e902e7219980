#include "base/WebSocket.h"

#include "base/GlibHandles.h"
#include "base/MainQueue.h"

#include <libsoup/soup.h>

#include <arpa/inet.h>
#include <strings.h>

#include <utility>

namespace brim {

bool isLoopbackHost(const std::string& hostIn) {
  std::string host = hostIn;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

struct SoupWebSocketFactory::Impl {
  GObjectPtr<SoupSession> session{soup_session_new()};
};

namespace {

// One libsoup connection. GLib callbacks hold it weakly (a heap weak_ptr
// freed with the signal handler or the async call), so destroying the
// object ends every later callback.
class SoupConnection final : public WebSocketConnection, public std::enable_shared_from_this<SoupConnection> {
 public:
  using Weak = std::weak_ptr<SoupConnection>;

  SoupConnection(SoupSession* session, WebSocketRequest request)
      : session_(retained(session)), request_(std::move(request)) {}

  ~SoupConnection() override { end(); }

  void start() {
    GUriPtr uri(g_uri_parse(request_.url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) {
      failLater();
      return;
    }
    std::string scheme = g_uri_get_scheme(uri.get()) ? g_uri_get_scheme(uri.get()) : "";
    std::string host = g_uri_get_host(uri.get()) ? g_uri_get_host(uri.get()) : "";
    bool secure = strcasecmp(scheme.c_str(), "wss") == 0;
    bool plain = strcasecmp(scheme.c_str(), "ws") == 0;
    // Unencrypted frames only to this machine.
    if (host.empty() || !(secure || (plain && isLoopbackHost(host)))) {
      failLater();
      return;
    }
    host_ = host;
    msg_.reset(soup_message_new_from_uri("GET", uri.get()));
    if (!msg_) {
      failLater();
      return;
    }
    if (secure && request_.caFile) {
      database_.reset(g_tls_file_database_new(request_.caFile->c_str(), nullptr));
      certificate_ = SignalConnection(msg_.get(), "accept-certificate", G_CALLBACK(&SoupConnection::onAcceptCertificate),
                                      new Weak(weak_from_this()), &SoupConnection::freeWeak);
    }
    cancellable_.reset(g_cancellable_new());
    soup_session_websocket_connect_async(session_.get(), msg_.get(), nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         cancellable_.get(), &SoupConnection::onConnected, new Weak(weak_from_this()));
  }

  void sendText(const std::string& text, std::function<void(bool)> done) override {
    send(SOUP_WEBSOCKET_DATA_TEXT, text, std::move(done));
  }
  void sendBinary(const std::string& bytes, std::function<void(bool)> done) override {
    send(SOUP_WEBSOCKET_DATA_BINARY, bytes, std::move(done));
  }

  void close(int code) override {
    if (conn_ && soup_websocket_connection_get_state(conn_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(conn_.get(), gushort(code), nullptr);
    end();
  }
  void cancel() override {
    if (conn_) g_io_stream_close(soup_websocket_connection_get_io_stream(conn_.get()), nullptr, nullptr);
    end();
  }

 private:
  static void freeWeak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }

  // Events go through the main queue so that an owner may destroy the
  // connection from inside one.
  void post(std::function<void(SoupConnection&)> fn) {
    MainQueue::main().post([w = weak_from_this(), fn = std::move(fn)] {
      if (auto s = w.lock(); s && !s->ended_) fn(*s);
    });
  }
  void failLater() {
    post([](SoupConnection& c) { c.closed(1006); });
  }
  void closed(int code) {
    end();
    if (auto fn = std::move(onClosed)) fn(code);
  }

  void send(SoupWebsocketDataType type, const std::string& payload, std::function<void(bool)> done) {
    bool ok = !ended_ && conn_ && soup_websocket_connection_get_state(conn_.get()) == SOUP_WEBSOCKET_STATE_OPEN;
    if (ok) {
      GBytesPtr bytes(g_bytes_new(payload.data(), payload.size()));
      soup_websocket_connection_send_message(conn_.get(), type, bytes.get());
    }
    if (!done) return;
    // Runs even after close: a completion is called once whatever happens.
    MainQueue::main().post([done = std::move(done), ok] { done(ok); });
  }

  // Stops every later event; the libsoup objects are released.
  void end() {
    ended_ = true;
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    handlers_.clear();
    conn_.reset();
  }

  static gboolean onAcceptCertificate(SoupMessage*, GTlsCertificate* cert, GTlsCertificateFlags, gpointer data) {
    auto self = static_cast<Weak*>(data)->lock();
    if (!self || !self->database_) return FALSE;
    GObjectPtr<GSocketConnectable> identity(g_network_address_new(self->host_.c_str(), 443));
    GTlsCertificateFlags flags =
        g_tls_database_verify_chain(self->database_.get(), cert, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                    identity.get(), nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    return flags == 0;
  }

  static void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Weak> holder(static_cast<Weak*>(data));
    GObjectPtr<SoupWebsocketConnection> conn(soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr));
    auto self = holder->lock();
    if (!self || self->ended_) {
      if (conn) g_io_stream_close(soup_websocket_connection_get_io_stream(conn.get()), nullptr, nullptr);
      return;
    }
    if (!conn) {
      self->closed(1006);
      return;
    }
    self->conn_ = std::move(conn);
    SoupWebsocketConnection* c = self->conn_.get();
    soup_websocket_connection_set_max_incoming_payload_size(c, self->request_.maxIncomingPayload);
    soup_websocket_connection_set_keepalive_interval(c, 0);
    auto connect = [&](const char* signal, GCallback cb) {
      self->handlers_.emplace_back(c, signal, cb, new Weak(self), &SoupConnection::freeWeak);
    };
    connect("message", G_CALLBACK(&SoupConnection::onMessage));
    connect("closed", G_CALLBACK(&SoupConnection::onClosedSignal));
    self->post([](SoupConnection& c) {
      if (c.onOpen) c.onOpen();
    });
  }

  static void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto self = static_cast<Weak*>(data)->lock();
    if (!self || self->ended_) return;
    gsize size = 0;
    auto* p = static_cast<const char*>(g_bytes_get_data(message, &size));
    std::string payload(p ? p : "", size);
    bool binary = type == SOUP_WEBSOCKET_DATA_BINARY;
    self->post([binary, payload = std::move(payload)](SoupConnection& c) {
      auto& fn = binary ? c.onBinary : c.onText;
      if (fn) fn(payload);
    });
  }

  static void onClosedSignal(SoupWebsocketConnection* conn, gpointer data) {
    auto self = static_cast<Weak*>(data)->lock();
    if (!self || self->ended_) return;
    int code = soup_websocket_connection_get_close_code(conn);
    self->post([code](SoupConnection& c) { c.closed(code == 0 ? 1006 : code); });
  }

  GObjectPtr<SoupSession> session_;
  WebSocketRequest request_;
  std::string host_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GTlsDatabase> database_;
  // The handshake's message, held while its certificate check may still run.
  GObjectPtr<SoupMessage> msg_;
  SignalConnection certificate_;
  GObjectPtr<SoupWebsocketConnection> conn_;
  std::vector<SignalConnection> handlers_;
  bool ended_ = false;
};

}  // namespace

SoupWebSocketFactory::SoupWebSocketFactory() : impl_(std::make_unique<Impl>()) {}

SoupWebSocketFactory::~SoupWebSocketFactory() = default;

std::shared_ptr<WebSocketConnection> SoupWebSocketFactory::connect(const WebSocketRequest& request) {
  auto c = std::make_shared<SoupConnection>(impl_->session.get(), request);
  c->start();
  return c;
}

}  // namespace brim

#include "base/WebSocket.h"

#include "base/Base64.h"
#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "base/WebSocketMessageMeter.h"

#include <libsoup/soup.h>

#include <arpa/inet.h>
#include <strings.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>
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

struct SoupWebSocketFactory::Impl {};

namespace {

// The response head of the handshake is read a byte at a time, so that not
// one byte of the first frames is taken from the stream; this bounds it.
constexpr std::size_t kMaxResponseHead = 16 * 1024;
constexpr const char* kAcceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// --- The meter between the socket and libsoup --------------------------------
//
// libsoup 3.2 bounds each frame but reassembles a message from any number of
// them. The connection reads through this converter, which passes the bytes
// on unchanged while its meter follows the frames, and fails the read at the
// header of the frame that takes a message past the cap: libsoup then drops
// the connection, and no byte of that frame was buffered.

struct BrimMeterConverter {
  GObject parent;
  WebSocketMessageMeter* meter;
};
struct BrimMeterConverterClass {
  GObjectClass parent;
};

GConverterResult meterConvert(GConverter* converter, const void* in, gsize inSize, void* out, gsize outSize,
                              GConverterFlags flags, gsize* read, gsize* written, GError** error);
void meterReset(GConverter*) {}
void brimMeterConverterIfaceInit(GConverterIface* iface) {
  iface->convert = &meterConvert;
  iface->reset = &meterReset;
}

G_DEFINE_TYPE_WITH_CODE(BrimMeterConverter, brim_meter_converter, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_CONVERTER, brimMeterConverterIfaceInit))

void brim_meter_converter_init(BrimMeterConverter* self) { self->meter = nullptr; }
void meterFinalize(GObject* object) {
  delete reinterpret_cast<BrimMeterConverter*>(object)->meter;
  G_OBJECT_CLASS(brim_meter_converter_parent_class)->finalize(object);
}
void brim_meter_converter_class_init(BrimMeterConverterClass* klass) { G_OBJECT_CLASS(klass)->finalize = &meterFinalize; }

GConverterResult meterConvert(GConverter* converter, const void* in, gsize inSize, void* out, gsize outSize,
                              GConverterFlags flags, gsize* read, gsize* written, GError** error) {
  auto* self = reinterpret_cast<BrimMeterConverter*>(converter);
  *read = *written = 0;
  if (inSize == 0) {
    if (flags & G_CONVERTER_INPUT_AT_END) return G_CONVERTER_FINISHED;
    if (flags & G_CONVERTER_FLUSH) return G_CONVERTER_FLUSHED;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, "more input needed");
    return G_CONVERTER_ERROR;
  }
  if (outSize == 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE, "no room");
    return G_CONVERTER_ERROR;
  }
  gsize n = std::min(inSize, outSize);
  // What comes before the frame that went over still goes on (a message
  // that shared a read with it); the next read fails.
  n = self->meter->feed(static_cast<const unsigned char*>(in), n);
  if (n == 0 && self->meter->over()) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE, "websocket message over the cap");
    return G_CONVERTER_ERROR;
  }
  std::memcpy(out, in, n);
  *read = *written = n;
  if (self->meter->over()) return G_CONVERTER_CONVERTED;
  if (n == inSize && (flags & G_CONVERTER_INPUT_AT_END)) return G_CONVERTER_FINISHED;
  if (n == inSize && (flags & G_CONVERTER_FLUSH)) return G_CONVERTER_FLUSHED;
  return G_CONVERTER_CONVERTED;
}

// True when text may stand in a request line or a header as it is.
bool isPlainHeaderText(const std::string& s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7f) return false;
  return !s.empty();
}

std::string acceptFor(const std::string& key) {
  std::string text = key + kAcceptSuffix;
  guint8 digest[20];
  gsize len = sizeof digest;
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), gssize(text.size()));
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  return base64Encode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

std::string newKey() {
  unsigned char nonce[16];
  std::size_t got = 0;
  while (got < sizeof nonce) {
    ssize_t n = getrandom(nonce + got, sizeof nonce - got, 0);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  // The key only has to differ between connections: GLib's generator fills
  // in where the system's randomness is not to be had.
  for (std::size_t i = got; i < sizeof nonce; ++i) nonce[i] = static_cast<unsigned char>(g_random_int());
  return base64Encode(std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce));
}

// One connection: TCP (and TLS) through GSocketClient, the opening handshake
// written and read here, then libsoup's websocket over a stream that reads
// through the meter. GLib callbacks hold it weakly (a heap weak_ptr freed
// with the signal handler, the source or the async call), so destroying the
// object ends every later callback.
class SoupConnection final : public WebSocketConnection, public std::enable_shared_from_this<SoupConnection> {
 public:
  using Weak = std::weak_ptr<SoupConnection>;

  explicit SoupConnection(WebSocketRequest request) : request_(std::move(request)) {}

  ~SoupConnection() override { end(); }

  void start() {
    uri_.reset(g_uri_parse(request_.url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri_) return failLater();
    std::string scheme = g_uri_get_scheme(uri_.get()) ? g_uri_get_scheme(uri_.get()) : "";
    std::string host = g_uri_get_host(uri_.get()) ? g_uri_get_host(uri_.get()) : "";
    bool secure = strcasecmp(scheme.c_str(), "wss") == 0;
    bool plain = strcasecmp(scheme.c_str(), "ws") == 0;
    // Unencrypted frames only to this machine.
    if (host.empty() || !(secure || (plain && isLoopbackHost(host)))) return failLater();
    std::string target = g_uri_get_path(uri_.get());
    if (target.empty()) target = "/";
    if (const char* q = g_uri_get_query(uri_.get())) target += std::string("?") + q;
    int port = g_uri_get_port(uri_.get());
    std::string hostHeader = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port > 0) hostHeader += ":" + std::to_string(port);
    if (!isPlainHeaderText(target) || !isPlainHeaderText(hostHeader)) return failLater();
    host_ = host;
    key_ = newKey();
    head_ = "GET " + target + " HTTP/1.1\r\nHost: " + hostHeader +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key_ +
            "\r\nSec-WebSocket-Version: 13\r\n\r\n";

    client_.reset(g_socket_client_new());
    g_socket_client_set_tls(client_.get(), secure);
    if (secure && request_.caFile) {
      database_.reset(g_tls_file_database_new(request_.caFile->c_str(), nullptr));
      clientEvent_ = SignalConnection(client_.get(), "event", G_CALLBACK(&SoupConnection::onClientEvent),
                                      new Weak(weak_from_this()), &SoupConnection::freeWeak);
    }
    cancellable_.reset(g_cancellable_new());
    g_socket_client_connect_to_uri_async(client_.get(), request_.url.c_str(), secure ? 443 : 80, cancellable_.get(),
                                         &SoupConnection::onConnected, new Weak(weak_from_this()));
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
  static void deleteWeak(gpointer data) { delete static_cast<Weak*>(data); }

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

  // Stops every later event; the streams are closed and released.
  void end() {
    ended_ = true;
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    headSource_.remove();
    handlers_.clear();
    clientEvent_.disconnect();
    certificate_.disconnect();
    conn_.reset();
    if (stream_) g_io_stream_close_async(stream_.get(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
    stream_.reset();
  }

  static void onClientEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                            gpointer data) {
    auto self = static_cast<Weak*>(data)->lock();
    if (!self || self->ended_ || event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
    self->tls_ = retained(connection);
    self->certificate_ = SignalConnection(connection, "accept-certificate", G_CALLBACK(&SoupConnection::onAcceptCertificate),
                                          new Weak(self), &SoupConnection::freeWeak);
  }

  // Asked only for a chain the system does not trust: the request's own
  // authorities may vouch for it, for this host.
  static gboolean onAcceptCertificate(GTlsConnection*, GTlsCertificate* cert, GTlsCertificateFlags, gpointer data) {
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
    GObjectPtr<GSocketConnection> conn(g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, nullptr));
    auto self = holder->lock();
    if (!self || self->ended_) {
      if (conn) g_io_stream_close_async(G_IO_STREAM(conn.get()), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
      return;
    }
    if (!conn) return self->closed(1006);
    self->stream_.reset(G_IO_STREAM(conn.release()));
    GOutputStream* out = g_io_stream_get_output_stream(self->stream_.get());
    g_output_stream_write_all_async(out, self->head_.data(), self->head_.size(), G_PRIORITY_DEFAULT,
                                    self->cancellable_.get(), &SoupConnection::onRequestWritten, new Weak(self));
  }

  static void onRequestWritten(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Weak> holder(static_cast<Weak*>(data));
    bool ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    auto self = holder->lock();
    if (!self || self->ended_) return;
    if (!ok) return self->closed(1006);
    self->head_.clear();
    self->readHead();
  }

  static gboolean onHeadReadable(GObject*, gpointer data) {
    auto self = static_cast<Weak*>(data)->lock();
    if (!self || self->ended_) return G_SOURCE_REMOVE;
    self->headSource_.release();
    self->readHead();
    return G_SOURCE_REMOVE;
  }

  // Reads the response head up to its blank line, without reading past it.
  void readHead() {
    auto* in = G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(stream_.get()));
    while (true) {
      char c = 0;
      GError* error = nullptr;
      gssize n = g_pollable_input_stream_read_nonblocking(in, &c, 1, cancellable_.get(), &error);
      GErrorPtr failure(error);
      if (n < 0 && g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        GSource* src = g_pollable_input_stream_create_source(in, cancellable_.get());
        g_source_set_callback(src, G_SOURCE_FUNC(&SoupConnection::onHeadReadable), new Weak(weak_from_this()),
                              &SoupConnection::deleteWeak);
        headSource_ = SourceId(g_source_attach(src, nullptr));
        g_source_unref(src);
        return;
      }
      if (n != 1 || head_.size() >= kMaxResponseHead) return closed(1006);
      head_ += c;
      if (head_.size() >= 4 && head_.compare(head_.size() - 4, 4, "\r\n\r\n") == 0) return opened();
    }
  }

  // The response must switch to this websocket, with nothing we did not ask for.
  bool acceptable() const {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    SoupHTTPVersion version;
    guint status = 0;
    bool ok = soup_headers_parse_response(head_.data(), int(head_.size()), headers, &version, &status, nullptr) &&
              status == SOUP_STATUS_SWITCHING_PROTOCOLS &&
              soup_message_headers_header_equals(headers, "Upgrade", "websocket") &&
              soup_message_headers_header_contains(headers, "Connection", "upgrade") &&
              !soup_message_headers_get_one(headers, "Sec-WebSocket-Extensions") &&
              !soup_message_headers_get_one(headers, "Sec-WebSocket-Protocol");
    const char* accept = ok ? soup_message_headers_get_one(headers, "Sec-WebSocket-Accept") : nullptr;
    ok = accept && acceptFor(key_) == accept;
    soup_message_headers_unref(headers);
    return ok;
  }

  void opened() {
    if (!acceptable()) return closed(1006);
    head_.clear();
    GObjectPtr<BrimMeterConverter> meter(
        static_cast<BrimMeterConverter*>(g_object_new(brim_meter_converter_get_type(), nullptr)));
    meter->meter = new WebSocketMessageMeter(request_.maxIncomingMessage);
    meter_ = meter->meter;  // lives as long as the converter, which the stream holds
    GObjectPtr<GInputStream> in(
        g_converter_input_stream_new(g_io_stream_get_input_stream(stream_.get()), G_CONVERTER(meter.get())));
    GObjectPtr<GIOStream> io(g_simple_io_stream_new(in.get(), g_io_stream_get_output_stream(stream_.get())));
    conn_.reset(soup_websocket_connection_new(io.get(), uri_.get(), SOUP_WEBSOCKET_CONNECTION_CLIENT, nullptr, nullptr,
                                              nullptr));
    converter_ = std::move(meter);
    SoupWebsocketConnection* c = conn_.get();
    soup_websocket_connection_set_max_incoming_payload_size(c, request_.maxIncomingMessage);
    soup_websocket_connection_set_keepalive_interval(c, 0);
    auto weak = weak_from_this();
    auto connect = [&](const char* signal, GCallback cb) {
      handlers_.emplace_back(c, signal, cb, new Weak(weak), &SoupConnection::freeWeak);
    };
    connect("message", G_CALLBACK(&SoupConnection::onMessage));
    connect("closed", G_CALLBACK(&SoupConnection::onClosedSignal));
    post([](SoupConnection& c) {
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
    if (self->meter_ && self->meter_->over()) code = 1009;
    self->post([code](SoupConnection& c) { c.closed(code == 0 ? 1006 : code); });
  }

  WebSocketRequest request_;
  GUriPtr uri_;
  std::string host_;
  std::string key_;
  std::string head_;  // the request while it is written, then the response head
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GSocketClient> client_;
  SignalConnection clientEvent_;
  GObjectPtr<GTlsDatabase> database_;
  GObjectPtr<GIOStream> tls_;  // held while its certificate check may still run
  SignalConnection certificate_;
  GObjectPtr<GIOStream> stream_;  // the socket's (or its TLS) stream
  SourceId headSource_;
  GObjectPtr<BrimMeterConverter> converter_;
  const WebSocketMessageMeter* meter_ = nullptr;
  GObjectPtr<SoupWebsocketConnection> conn_;
  std::vector<SignalConnection> handlers_;
  bool ended_ = false;
};

}  // namespace

SoupWebSocketFactory::SoupWebSocketFactory() : impl_(std::make_unique<Impl>()) {}

SoupWebSocketFactory::~SoupWebSocketFactory() = default;

std::shared_ptr<WebSocketConnection> SoupWebSocketFactory::connect(const WebSocketRequest& request) {
  auto c = std::make_shared<SoupConnection>(request);
  c->start();
  return c;
}

}  // namespace brim

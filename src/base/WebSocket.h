#pragma once
// Websocket client: one connection per connect(), text and binary frames.
//
//   auto ws = factory.connect({.url = "wss://relay.example/socket.io/?EIO=4&transport=websocket"});
//   ws->onText = [](const std::string& t) { ... };
//   ws->sendText("40", [](bool sent) { ... });
//
// - Events (onOpen, onText, onBinary, onClosed) run on the main queue, in a
//   later turn than the call that caused them, and never after the
//   connection object is destroyed or close()/cancel() was called on it.
// - onClosed runs once, when the connection fails to open, fails later, is
//   closed by the peer or goes over the incoming limit; nothing follows it.
// - A send's done runs once, on a later turn: true once the frame was handed
//   to the socket, false when the connection was not open or went away.
// - TLS certificates are verified; a request's caFile adds the certificate
//   authorities of that PEM file for this connection only. ws:// is refused
//   (onClosed) unless the host is a loopback address.
// - maxIncomingMessage caps each received message, however many frames it
//   comes in: the connection ends at the header of the frame that takes it
//   past the cap, before any byte of that frame is buffered, and onClosed
//   runs with 1009. What was received of the message is never delivered.
//
// Implementations: SoupWebSocketFactory (the handshake on GIO, then libsoup
// 3's websocket reading through our own message meter, on the GLib default
// context; libsoup 3.2 bounds frames but not a message reassembled from
// them) and ScriptedWebSocketFactory (tests: every frame in and out is
// scripted).
// Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

struct WebSocketRequest {
  std::string url;
  std::optional<std::string> caFile{};
  std::size_t maxIncomingMessage = 1'000'000;
};

class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;

  std::function<void()> onOpen;
  std::function<void(const std::string& text)> onText;
  std::function<void(const std::string& bytes)> onBinary;
  // code: the close code the peer sent, or 1006 when the connection failed.
  std::function<void(int code)> onClosed;

  virtual void sendText(const std::string& text, std::function<void(bool sent)> done) = 0;
  virtual void sendBinary(const std::string& bytes, std::function<void(bool sent)> done) = 0;
  // Ends the connection with a close code; no event follows.
  virtual void close(int code) = 0;
  // Ends the connection without a close handshake; no event follows.
  virtual void cancel() = 0;
};

class WebSocketFactory {
 public:
  virtual ~WebSocketFactory() = default;
  // Starts opening a connection; never null. Failure arrives as onClosed.
  virtual std::shared_ptr<WebSocketConnection> connect(const WebSocketRequest& request) = 0;
};

// True for a ws:// or wss:// URL whose host is 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const std::string& host);

// The GIO and libsoup 3 client, on the GLib default main context.
class SoupWebSocketFactory final : public WebSocketFactory {
 public:
  SoupWebSocketFactory();
  ~SoupWebSocketFactory() override;
  std::shared_ptr<WebSocketConnection> connect(const WebSocketRequest& request) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The scripted double. Each connect() makes a ScriptedWebSocket the test
// drives: open(), text()/binary() frames in, fail()/closeByPeer(), and reads
// the frames the client sent. Its events run synchronously inside those
// calls (the test is the main queue's turn); send completions are posted.
class ScriptedWebSocket final : public WebSocketConnection, public std::enable_shared_from_this<ScriptedWebSocket> {
 public:
  struct Frame {
    bool binary = false;
    std::string payload;
    bool operator==(const Frame&) const = default;
  };

  explicit ScriptedWebSocket(WebSocketRequest request) : request(std::move(request)) {}

  void sendText(const std::string& text, std::function<void(bool)> done) override;
  void sendBinary(const std::string& bytes, std::function<void(bool)> done) override;
  void close(int code) override;
  void cancel() override;

  // Driven by the test.
  void open();
  void text(const std::string& t);
  void binary(const std::string& b);
  void fail();
  void closeByPeer(int code = 1000);
  // The next sends report false (and are not recorded as sent).
  void failSends(bool on) { failSends_ = on; }

  // The texts sent, in order.
  std::vector<std::string> texts() const;

  WebSocketRequest request;
  std::vector<Frame> sent;
  bool isOpen = false;
  bool ended = false;             // closed, cancelled or failed
  std::optional<int> closedWith;  // close(code) by the client
  bool cancelled = false;

 private:
  void finish(bool ok, std::function<void(bool)> done);
  bool failSends_ = false;
};

class ScriptedWebSocketFactory final : public WebSocketFactory {
 public:
  std::shared_ptr<WebSocketConnection> connect(const WebSocketRequest& request) override;
  // Every connection made, oldest first.
  std::vector<std::shared_ptr<ScriptedWebSocket>> connections;
  ScriptedWebSocket& last() { return *connections.back(); }
};

}  // namespace brim

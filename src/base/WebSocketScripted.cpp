/*
 * A websocket double whose events are raised by the test calling it. open(), text(), binary() and
 * closeByPeer() run the matching callback before they return, while a send records its frame and
 * posts its completion to the main queue. Each way of ending sets ended, after which no further
 * event runs and sends report false.
 */
#include "base/MainQueue.h"
#include "base/WebSocket.h"

namespace brim {

void ScriptedWebSocket::finish(bool ok, std::function<void(bool)> done) {
  if (!done) return;
  MainQueue::main().post([done = std::move(done), ok] { done(ok); });
}

void ScriptedWebSocket::sendText(const std::string& t, std::function<void(bool)> done) {
  bool ok = isOpen && !ended && !failSends_;
  if (ok) sent.push_back({false, t});
  finish(ok, std::move(done));
}

void ScriptedWebSocket::sendBinary(const std::string& b, std::function<void(bool)> done) {
  bool ok = isOpen && !ended && !failSends_;
  if (ok) sent.push_back({true, b});
  finish(ok, std::move(done));
}

void ScriptedWebSocket::close(int code) {
  if (ended) return;
  closedWith = code;
  ended = true;
  isOpen = false;
}

void ScriptedWebSocket::cancel() {
  if (ended) return;
  cancelled = true;
  ended = true;
  isOpen = false;
}

void ScriptedWebSocket::open() {
  if (ended || isOpen) return;
  isOpen = true;
  if (onOpen) onOpen();
}

void ScriptedWebSocket::text(const std::string& t) {
  if (ended || !isOpen) return;
  // A payload exactly at the cap is still delivered: with the default 1'000'000, one byte more
  // ends the connection with 1009 and onText never sees it.
  if (t.size() > request.maxIncomingMessage) {
    closeByPeer(1009);
    return;
  }
  if (onText) onText(t);
}

void ScriptedWebSocket::binary(const std::string& b) {
  if (ended || !isOpen) return;
  if (b.size() > request.maxIncomingMessage) {
    closeByPeer(1009);
    return;
  }
  if (onBinary) onBinary(b);
}

void ScriptedWebSocket::fail() { closeByPeer(1006); }

void ScriptedWebSocket::closeByPeer(int code) {
  if (ended) return;
  // The state is settled before the callback runs, so a send made from inside onClosed reports
  // false and a nested close() does nothing.
  ended = true;
  isOpen = false;
  if (auto fn = std::move(onClosed)) fn(code);
}

std::vector<std::string> ScriptedWebSocket::texts() const {
  std::vector<std::string> out;
  for (const auto& f : sent)
    if (!f.binary) out.push_back(f.payload);
  return out;
}

std::shared_ptr<WebSocketConnection> ScriptedWebSocketFactory::connect(const WebSocketRequest& request) {
  connections.push_back(std::make_shared<ScriptedWebSocket>(request));
  return connections.back();
}

}  // namespace brim

// The relay connection: Engine.IO 4 framing and Socket.IO 5 packets over one
// websocket, acknowledged sends, liveness, and reconnection with back-off.
#include "friends/FriendBridge.h"

#include "base/Utf8.h"
#include "platform/WebView.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace brim {
namespace {

constexpr const char* kPath = "/socket.io/?EIO=4&transport=websocket";
constexpr double kDefaultPingInterval = 25, kDefaultPingTimeout = 20;

// Length of the leading run of numeric characters (digits, and any other
// character Unicode calls a number).
std::size_t numericRun(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    // The position moves on only after a character is accepted, so the result is a byte count that
    // ends on a character boundary. For 12["x"] it is 2.
    char32_t c = decodeUtf8(s, next);
    if (c == kUtf8Invalid || u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
    i = next;
  }
  return i;
}

// A plain decimal id; -1 for anything else, overflow included.
std::int64_t readID(std::string_view run) {
  std::int64_t v = -1;
  if (run.empty()) return -1;
  auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), v);
  // Parsing must consume the whole run. numericRun also accepts non-ASCII digits, which from_chars
  // stops at, so such a run gives -1.
  if (ec != std::errc() || end != run.data() + run.size() || v < 0) return -1;
  return v;
}

std::optional<nlohmann::json> json(std::string_view text) {
  // Exceptions are switched off, so malformed text comes back as a discarded value and then as
  // nullopt.
  auto v = nlohmann::json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// A duration in milliseconds from the server's handshake, when sane.
std::optional<double> millis(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  // Zero, negative and non-finite values and anything above one hour are refused, and the caller
  // keeps its default. 25000 becomes 25 seconds.
  if (!std::isfinite(v) || v <= 0 || v > 3'600'000) return std::nullopt;
  return v / 1000.0;
}

}  // namespace

std::optional<std::string> FriendBridge::relayURL(const std::string& dropURL) {
  auto o = WebOrigin::of(dropURL);
  // Only https becomes wss; plain http is accepted for a loopback host alone, and any other scheme
  // yields no URL.
  if (!o || o->host.empty()) return std::nullopt;
  std::string scheme;
  if (o->scheme == "https")
    scheme = "wss";
  else if (o->scheme == "http" && isLoopbackHost(o->host))
    scheme = "ws";
  else
    return std::nullopt;
  // A colon in the host means an IPv6 literal, which needs brackets to keep its colons apart from
  // the port's. A negative port stands for none given.
  std::string host = o->host.find(':') != std::string::npos ? "[" + o->host + "]" : o->host;
  std::string port = o->port >= 0 ? ":" + std::to_string(o->port) : "";
  return scheme + "://" + host + port + kPath;
}

void FriendBridge::connect() {
  BRIM_ASSERT_MAIN();
  if (myName->empty()) return;
  // A pending reconnection is cancelled first, so this attempt is not replaced by the timer later.
  // The old task is closed before a new one is made.
  reconnectWork_.cancel();
  if (task_) task_->close(1001);
  task_.reset();
  connected_ = false;
  liveness_.cancel();
  if (!url_) return;  // offline: no relay configured
  // The limit announced by an earlier server does not carry over; the default holds until the next
  // open packet.
  maxPayload_ = kDefaultMaxPayload;
  // Our own ceiling on incoming messages, whatever the server announces: the
  // frame that takes one past it ends the connection at its header, before
  // it is buffered.
  task_ = platform_.sockets->connect({*url_, platform_.relayCAFile, kMaxIncomingMessage});
  auto serial = ++taskSerial_;
  auto self = weak_from_this();
  // Events of a replaced connection are ignored.
  auto current = [self, serial]() -> std::shared_ptr<FriendBridge> {
    auto b = self.lock();
    // The strong pointer returned keeps the bridge alive while the event is handled.
    return b && b->taskSerial_ == serial && b->task_ ? b : nullptr;
  };
  task_->onText = [current](const std::string& frame) {
    if (auto b = current()) {
      // Any frame proves the link alive, even a binary one whose content is ignored. Rearming
      // comes before handling, so that an open packet can set its own wait and a drop can cancel
      // the timer.
      b->armLiveness(b->livenessWait_);
      b->handle(frame);
    }
  };
  task_->onBinary = [current](const std::string&) {
    if (auto b = current()) b->armLiveness(b->livenessWait_);
  };
  task_->onClosed = [current](int) {
    if (auto b = current()) b->dropped();
  };
  livenessWait_ = Seconds{kDefaultPingInterval + kDefaultPingTimeout};
  // Opening has its own limit. The 25 + 20 = 45 seconds set above apply from the first frame until
  // the open packet replaces them.
  armLiveness(kOpenWait);
}

void FriendBridge::armLiveness(Seconds wait) {
  liveness_ = MainQueue::main().after(wait, weakly(shared_from_this(), [serial = taskSerial_](FriendBridge& b) {
    if (b.taskSerial_ == serial && b.task_) b.dropped();
  }));
}

bool FriendBridge::raw(const std::string& text) {
  // False means nothing was handed to the socket; true means only that it was, as a later failure
  // arrives through the callback.
  if (!task_) return false;
  if (text.size() > maxPayload_) return false;
  auto serial = taskSerial_;
  task_->sendText(text, [self = weak_from_this(), serial](bool sent) {
    auto b = self.lock();
    // A failed send drops the connection it was sent on, not a newer one.
    if (!b || sent || b->taskSerial_ != serial || !b->task_) return;
    // dropped resets task_, so it runs from the main queue rather than inside that task's own
    // callback. The connection may change in between, hence the second check.
    MainQueue::main().post([self, serial] {
      auto b = self.lock();
      if (b && b->taskSerial_ == serial && b->task_) b->dropped();
    });
  });
  return true;
}

void FriendBridge::emit(const nlohmann::json& args, std::optional<std::int64_t> ack) {
  std::string body;
  try {
    body = args.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // text that is not UTF-8: nothing is sent
  }
  // "4" is an Engine.IO message and "2" a Socket.IO event; an acknowledgement id, if any, stands
  // between them and the JSON array.
  std::string frame = "42";
  if (ack) frame += std::to_string(*ack);
  frame += body;
  raw(frame);
}

void FriendBridge::send(const std::string& to, const Message& msg, std::function<void(bool)> done) {
  BRIM_ASSERT_MAIN();
  // Messages are never queued: while offline, done gets false at once. A connection is started
  // only if none exists, so one still opening is left alone.
  if (!connected_) {
    if (!task_) connect();
    if (done) done(false);
    return;
  }
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [k, v] : msg) object[k] = v;
  nlohmann::json args = nlohmann::json::array({"friend-send", {{"to", to}, {"msg", object}}});
  std::int64_t id = ++ackID_;
  std::string body;
  try {
    body = args.dump();
  } catch (const nlohmann::json::exception&) {
    // dump throws on text that is not UTF-8; the empty body marks that case for the test below.
    body.clear();
  }
  std::string frame = "42" + std::to_string(id) + body;
  // Over the relay's limit: never on the wire.
  if (body.empty() || frame.size() > maxPayload_) {
    if (done) done(false);
    return;
  }
  // Registered before the frame goes out, so the answer always finds its entry. From here done is
  // called by the acknowledgement, the time limit or a drop, whichever removes the entry first.
  auto& p = acks_[id];
  p.done = std::move(done);
  p.limit = MainQueue::main().after(kAckLimit, weakly(shared_from_this(), [id](FriendBridge& b) {
    auto it = b.acks_.find(id);
    if (it == b.acks_.end()) return;
    // The callback is moved out and the entry erased before the call, because done may itself send
    // and so change the map.
    auto fn = std::move(it->second.done);
    b.acks_.erase(it);
    if (fn) fn(false);
  }));
  raw(frame);
}

void FriendBridge::handle(const std::string& frame) {
  if (frame.empty()) return;
  switch (frame[0]) {
    case '0':
      // Read before replying, so the server's payload limit already applies to the "40" that asks
      // to join the default namespace.
      readOpenPacket(frame.substr(1));
      raw("40");
      break;
    case '2':
      // Answers the server's ping with a pong; without it the server would take the connection for
      // dead.
      raw("3");
      break;
    case '4':
      packet(frame.substr(1));
      break;
    default:
      break;
  }
}

void FriendBridge::readOpenPacket(const std::string& body) {
  double interval = kDefaultPingInterval, timeout = kDefaultPingTimeout;
  maxPayload_ = kDefaultMaxPayload;
  if (auto o = json(body); o && o->is_object()) {
    interval = millis(*o, "pingInterval").value_or(interval);
    timeout = millis(*o, "pingTimeout").value_or(timeout);
    if (auto it = o->find("maxPayload"); it != o->end() && it->is_number()) {
      double v = it->get<double>();
      // A limit outside 64 to 1e9 is ignored and the default stays, which also keeps the
      // conversion to size_t in range.
      if (std::isfinite(v) && v >= 64 && v <= 1e9) maxPayload_ = std::size_t(v);
    }
  }
  // The server pings once per interval, so silence for interval plus timeout means the link is
  // lost.
  livenessWait_ = Seconds{interval + timeout};
  armLiveness(livenessWait_);
}

void FriendBridge::packet(const std::string& payload) {
  if (payload.empty()) return;
  std::string body = payload.substr(1);
  switch (payload[0]) {
    case '0':
      connectAcknowledged();
      break;
    case '2': {
      // An event may carry an acknowledgement id before its array, as in 217["friend-msg",{}],
      // where 17 is skipped. Other events and badly shaped ones are ignored.
      auto v = json(std::string_view(body).substr(numericRun(body)));
      if (v && v->is_array() && v->size() >= 2 && (*v)[0] == "friend-msg" && (*v)[1].is_object()) received((*v)[1]);
      break;
    }
    case '3':
      acknowledged(body);
      break;
    case '4':
      // The server refused the connection, so it is treated like a loss and retried with back-off.
      dropped();
      break;
    default:
      break;
  }
}

void FriendBridge::acknowledged(const std::string& body) {
  std::size_t run = numericRun(body);
  std::int64_t id = readID(std::string_view(body).substr(0, run));
  // A late or repeated acknowledgement finds no entry and is ignored.
  auto it = acks_.find(id);
  if (it == acks_.end()) return;
  auto v = json(std::string_view(body).substr(run));
  auto fn = std::move(it->second.done);
  acks_.erase(it);
  // Only a literal true as first element counts: 7[true] reports delivery for id 7, while 7[] or
  // broken JSON reports failure and still uses up the entry.
  bool delivered = v && v->is_array() && !v->empty() && (*v)[0].is_boolean() && (*v)[0].get<bool>();
  if (fn) fn(delivered);
}

void FriendBridge::connectAcknowledged() {
  // Must be set before the sends below, which would otherwise fail at once. The back-off also
  // restarts only here, so a socket that opens without being accepted keeps its longer delay.
  connected_ = true;
  online.set(true);
  retry_ = kFirstRetry;
  emit(nlohmann::json::array({"friend-listen", *myCode}), std::nullopt);
  if (tavoli.get()) {
    send(tavoli.get()->code, {{"type", "notch_hello"}, {"name", *myName}}, [](bool) {});
    flushTavoliLove();
  }
}

void FriendBridge::dropped() {
  connected_ = false;
  online.setIfChanged(false);
  // The map is emptied before the callbacks run, as they may send again. connected_ is already
  // false and task_ still set, so such a send fails without opening a second connection.
  auto pending = std::move(acks_);
  acks_.clear();
  for (auto& [id, p] : pending) {
    p.limit.cancel();
    if (p.done) p.done(false);
  }
  if (task_) task_->cancel();
  task_.reset();
  liveness_.cancel();
  reconnectWork_ = MainQueue::main().after(retry_, weakly(shared_from_this(), [](FriendBridge& b) { b.connect(); }));
  // The delay doubles after each drop up to kLongestRetry.
  retry_ = std::min(retry_ * 2, kLongestRetry);
}

}  // namespace brim

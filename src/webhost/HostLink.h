#pragma once
// The host's end of the socket the program hands in: length-prefixed JSON
// both ways (4 bytes, big-endian, then one object). Nothing here blocks the
// event loop but awaitOp(): what the socket cannot take yet waits in a queue
// that is written out as it takes more, and a frame over its size is skipped
// as it arrives, with a line on stderr, the link kept.
//
// Bounds: an op from the program is at most kLargestOp; an event to it at
// most kLargestEvent (a larger one is not sent). Posts of the page wait
// behind at most kPostsBacklog of unsent events, and are dropped beyond; a
// backlog past kLargestBacklog means the program no longer reads: the host
// ends.
#include <QByteArray>
#include <QJsonObject>
#include <QObject>

#include <deque>
#include <functional>
#include <optional>

class QSocketNotifier;

class HostLink : public QObject {
 public:
  static constexpr qsizetype kLargestOp = qsizetype(16) << 20;
  static constexpr qsizetype kLargestEvent = qsizetype(1) << 20;
  static constexpr qsizetype kPostsBacklog = qsizetype(4) << 20;
  static constexpr qsizetype kLargestBacklog = qsizetype(64) << 20;

  // fd: a connected stream socket, made non-blocking here.
  explicit HostLink(int fd, QObject* parent = nullptr);

  // Each op the program sends, in order, on the event loop (never inside
  // awaitOp() or inside another op's handling).
  std::function<void(const QJsonObject&)> onOp;
  // The program closed the socket or went away.
  std::function<void()> onClosed;

  enum class Kind { reply, post };
  // Queues an event for the program. False when it was not sent: larger
  // than kLargestEvent, or a post while the program is behind.
  bool send(const QJsonObject& event, Kind kind = Kind::reply);

  // Waits, blocking, for the first op that `wanted` accepts, which it
  // returns (none once the socket closed); the other ops read meanwhile keep
  // their turn. For the engine's synchronous questions.
  std::optional<QJsonObject> awaitOp(const std::function<bool(const QJsonObject&)>& wanted);

 private:
  // Reads what is there; false at the end of the socket.
  bool readSome(qsizetype budget);
  void parse();
  bool flush();  // false when the socket broke
  void writable(bool wanted);
  void drainSoon();
  void drain();
  void close();
  void warnOnce(bool& warned, const char* what);

  int fd_;
  QSocketNotifier* reader_;
  QSocketNotifier* writer_;
  QByteArray in_;
  qsizetype skipping_ = 0;  // bytes of an oversize frame still to discard
  QByteArray out_;
  qsizetype outSent_ = 0;
  std::deque<QJsonObject> ops_;
  bool draining_ = false;
  bool drainQueued_ = false;
  bool closed_ = false;
  bool warnedLargeOp_ = false, warnedLargeEvent_ = false, warnedBehind_ = false, warnedMalformed_ = false;
};

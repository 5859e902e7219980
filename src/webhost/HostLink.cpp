/*
 * Carries length-prefixed JSON both ways over one non-blocking socket. Bytes from readSome()
 * gather in in_, parse() cuts them into objects in ops_, and drain() hands these to onOp;
 * awaitOp() does the same reading from its own poll loop and takes one op out of turn. Events are
 * appended to out_, and flush() writes what the socket takes, with the write notifier on while
 * something is left. A broken socket leads to close(), which calls onClosed once.
 */
#include "HostLink.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What one turn of the event loop reads at most: a program that writes
// without end still leaves the loop turning.
constexpr qsizetype kReadPerTurn = qsizetype(4) << 20;

// Needs at least four bytes in b. They are read as unsigned, so that one over 127 is not
// sign-extended; 00 00 01 2C gives 300.
quint32 lengthAt(const QByteArray& b) {
  auto* p = reinterpret_cast<const unsigned char*>(b.constData());
  return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

}  // namespace

HostLink::HostLink(int fd, QObject* parent) : QObject(parent), fd_(fd) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  reader_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  writer_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
  // A socket is writable nearly all the time: left on, this notifier would wake the loop without
  // pause.
  writer_->setEnabled(false);
  connect(reader_, &QSocketNotifier::activated, this, [this] {
    if (!readSome(kReadPerTurn)) return close();
    drain();
  });
  connect(writer_, &QSocketNotifier::activated, this, [this] {
    if (!flush()) close();
  });
}

void HostLink::warnOnce(bool& warned, const char* what) {
  if (warned) return;
  warned = true;
  std::fprintf(stderr, "brimlet-webhost: %s\n", what);
}

bool HostLink::send(const QJsonObject& event, Kind kind) {
  if (closed_) return false;
  const QByteArray body = QJsonDocument(event).toJson(QJsonDocument::Compact);
  if (body.size() > kLargestEvent) {
    warnOnce(warnedLargeEvent_, "a message over 1 MiB for the program was dropped (and any later one)");
    return false;
  }
  // Measured before this event is added, so the queue may pass a bound by one event.
  const qsizetype backlog = out_.size() - outSent_;
  if (kind == Kind::post && backlog > kPostsBacklog) {
    warnOnce(warnedBehind_, "the program is behind: the page's messages are dropped meanwhile");
    return false;
  }
  if (backlog > kLargestBacklog) {
    std::fprintf(stderr, "brimlet-webhost: the program no longer reads; ending\n");
    close();
    return false;
  }
  const quint32 n = quint32(body.size());
  const char head[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  if (outSent_ > 0 && outSent_ == out_.size()) {
    out_.clear();
    outSent_ = 0;
  }
  out_.append(head, 4).append(body);
  if (!flush()) {
    // Told on a later turn: the caller is in the middle of something.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    return false;
  }
  return true;
}

// True also when the socket is full: the rest, from outSent_ on, waits for the write notifier.
bool HostLink::flush() {
  while (outSent_ < out_.size()) {
    ssize_t n = ::send(fd_, out_.constData() + outSent_, size_t(out_.size() - outSent_), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writable(true);
      return true;
    }
    if (n <= 0) return false;
    outSent_ += n;
  }
  out_.clear();
  outSent_ = 0;
  writable(false);
  return true;
}

void HostLink::writable(bool wanted) {
  if (writer_->isEnabled() != wanted) writer_->setEnabled(wanted);
}

// True also when the budget runs out: the bytes left in the socket make the read notifier fire
// again.
bool HostLink::readSome(qsizetype budget) {
  char buf[65536];
  while (budget > 0) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    budget -= n;
    qsizetype at = 0;
    if (skipping_ > 0) {
      at = qMin(skipping_, qsizetype(n));
      skipping_ -= at;
    }
    in_.append(buf + at, n - at);
    parse();
  }
  return true;
}

void HostLink::parse() {
  while (skipping_ == 0 && in_.size() >= 4) {
    const qsizetype len = qsizetype(lengthAt(in_));
    if (len > kLargestOp) {
      warnOnce(warnedLargeOp_, "an op over 16 MiB from the program was skipped (and any later one)");
      // Of a 20 MiB frame with 100 body bytes here, those go now and skipping_ becomes 20,971,420.
      // in_ is empty whenever skipping_ is above zero, so readSome() can discard the next bytes
      // before it appends any.
      const qsizetype here = qMin(in_.size() - 4, len);
      skipping_ = len - here;
      in_.remove(0, 4 + here);
      continue;
    }
    if (in_.size() < 4 + len) break;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(in_.mid(4, len), &error);
    // Removed before the check: a malformed op costs its own frame, and the next one starts in
    // step.
    in_.remove(0, 4 + len);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
      warnOnce(warnedMalformed_, "an op that is no JSON object was ignored (and any later one)");
      continue;
    }
    ops_.push_back(doc.object());
  }
}

std::optional<QJsonObject> HostLink::awaitOp(const std::function<bool(const QJsonObject&)>& wanted) {
  // The ops read meanwhile, and any already waiting, keep their order.
  std::size_t seen = 0;
  for (;;) {
    for (; seen < ops_.size(); ++seen) {
      if (!wanted(ops_[seen])) continue;
      QJsonObject got = ops_[seen];
      ops_.erase(ops_.begin() + std::ptrdiff_t(seen));
      // The other ops have already left the socket, so the read notifier will not fire for them;
      // without this they could wait until the program writes again.
      drainSoon();
      return got;
    }
    if (closed_) return std::nullopt;
    // The write notifier cannot run while this blocks, so unsent output, perhaps the very question
    // whose answer is awaited, is flushed from here.
    pollfd p{fd_, short(POLLIN | (outSent_ < out_.size() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      close();
      return std::nullopt;
    }
    if ((p.revents & POLLOUT) && !flush()) {
      close();
      return std::nullopt;
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !readSome(kReadPerTurn)) {
      close();
      return std::nullopt;
    }
  }
}

void HostLink::drainSoon() {
  if (drainQueued_ || ops_.empty()) return;
  drainQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        drainQueued_ = false;
        drain();
      },
      Qt::QueuedConnection);
}

void HostLink::drain() {
  // A handler that runs a nested event loop can lead back here. The outer loop then takes what was
  // added, so ops stay in order and one at a time.
  if (draining_) return;
  draining_ = true;
  while (!ops_.empty() && !closed_) {
    QJsonObject op = ops_.front();
    // Taken off before the handler runs, which may call awaitOp() and so search and erase in ops_.
    ops_.pop_front();
    if (onOp) onOp(op);
  }
  draining_ = false;
}

void HostLink::close() {
  if (closed_) return;
  // Set first, so that a callback leading back here returns at once.
  closed_ = true;
  reader_->setEnabled(false);
  writer_->setEnabled(false);
  if (auto f = onClosed) f();
}

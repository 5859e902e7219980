/*
 * Listens on the loopback addresses for small HTTP requests to /notify and hands the message text
 * to onNotify on the main thread. start opens the sockets and launches one thread for Io::run, a
 * poll loop that owns the connections. A connection is read until its request is complete or its
 * time is up; then messageFor picks the text, deliver posts it, and the same fixed reply goes out
 * whether or not a text was found. The destructor ends the loop through an eventfd and waits for
 * the thread.
 */
#include "notices/LocalServer.h"

#include "base/MainQueue.h"
#include "base/Text.h"
#include "base/Utf8.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <list>
#include <vector>

namespace brim {
namespace {

using Clock = std::chrono::steady_clock;

// The declared body length, saturated at the request cap; 0 when absent or
// not a plain number.
std::size_t contentLength(std::string_view headers) {
  std::size_t pos = headers.find("\r\n");
  while (pos != std::string_view::npos && pos < headers.size()) {
    std::size_t start = pos + 2;
    std::size_t end = headers.find("\r\n", start);
    std::string_view line = headers.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && equalsIgnoringAsciiCase(trimAscii(line.substr(0, colon), " \t"), "content-length")) {
      std::string_view v = trimAscii(line.substr(colon + 1), " \t");
      if (v.empty()) return 0;
      std::size_t n = 0;
      // Capped after each digit, so a long run of digits cannot overflow n.
      for (char c : v) {
        if (c < '0' || c > '9') return 0;
        n = std::min<std::size_t>(n * 10 + std::size_t(c - '0'), LocalServer::kMaxRequest);
      }
      return n;
    }
    pos = end;
  }
  return 0;
}

int listenOn(int family, std::uint16_t port, bool& inUse) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(fd, 64) != 0) {
    // errno is read before close, which may change it.
    inUse = errno == EADDRINUSE;
    ::close(fd);
    return -1;
  }
  return fd;
}

// The port actually bound; it differs from the one asked for when that was 0 and the kernel chose.
std::uint16_t boundPortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

}  // namespace

// ---- Request texts ----

std::string LocalServer::extractMsg(std::string_view request) {
  std::size_t at = request.find("?msg=");
  if (at == std::string_view::npos) return std::string(kDefaultText);
  std::string_view raw = request.substr(at + 5);
  raw = raw.substr(0, raw.find(' '));
  std::string spaced(raw);
  // Plus signs turn into spaces before the percent decoding, so an escaped plus survives: a+b%2Bc
  // gives "a b+c". If decoding fails, the raw value is returned with its plus signs.
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  if (auto decoded = percentDecoded(spaced)) return *decoded;
  return std::string(raw);
}

std::string LocalServer::extractJSON(std::string_view request) {
  std::size_t at = request.find("\r\n\r\n");
  if (at == std::string_view::npos) return std::string(kDefaultText);
  std::string_view body = request.substr(at + 4);
  UErrorCode status = U_ZERO_ERROR;
  // Compiled once per thread. The value needs at least one character, so an empty msg falls back
  // to the default text.
  thread_local std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("\"msg\":\\s*\"([^\"]+)\""), 0, status));
  if (!pattern) return std::string(kDefaultText);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(body.data(), std::int32_t(body.size())));
  // The matcher refers to text without copying it, so text must stay alive until the group is
  // read.
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
  if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::string(kDefaultText);
  std::string out;
  m->group(1, status).toUTF8String(out);
  if (U_FAILURE(status)) return std::string(kDefaultText);
  return out;
}

std::optional<std::string> LocalServer::messageFor(std::string_view request) {
  if (request.find("GET /notify") != std::string_view::npos) return extractMsg(request);
  if (request.find("POST /notify") != std::string_view::npos) return extractJSON(request);
  return std::nullopt;
}

bool LocalServer::requestComplete(std::string_view bytes) {
  if (bytes.size() >= kMaxRequest) return true;
  std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  // With the blank line found at offset 100 and a declared length of 20, the request is complete
  // at 124 bytes, cap permitting.
  std::size_t want = std::min(end + 4 + contentLength(bytes.substr(0, end + 2)), kMaxRequest);
  return bytes.size() >= want;
}

// ---- The I/O thread ----

struct LocalServer::Io {
  struct Conn {
    int fd;
    Clock::time_point firstByteBy;
    Clock::time_point deadline;
    std::string in;
    std::size_t sent = 0;  // bytes of the reply sent; replying once the request is read
    bool replying = false;
    // The moment this connection is given up while nothing is read yet, or
    // what arrived is used.
    Clock::time_point due() const { return !replying && in.empty() ? std::min(firstByteBy, deadline) : deadline; }
  };

  std::vector<int> listeners;
  int wake = -1;
  std::chrono::milliseconds readDeadline;
  std::chrono::milliseconds firstByteDeadline;
  MainQueue* main = nullptr;
  WeakPtr<LocalServer> server;  // copied here, read on the main thread only
  std::list<Conn> conns;

  ~Io() {
    for (int fd : listeners) ::close(fd);
    for (auto& c : conns) ::close(c.fd);
    if (wake >= 0) ::close(wake);
  }

  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({wake, POLLIN, 0});
      for (int fd : listeners) fds.push_back({fd, POLLIN, 0});
      Clock::time_point soonest = Clock::time_point::max();
      for (auto& c : conns) {
        fds.push_back({c.fd, short(c.replying ? POLLOUT : POLLIN), 0});
        soonest = std::min(soonest, c.due());
      }
      int timeout = -1;
      if (soonest != Clock::time_point::max()) {
        // Rounded up: with 0.4 ms left, a timeout of 0 would spin until the deadline passes. The
        // clamp keeps the value within int, and a longer wait just goes round again.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now()).count();
        timeout = int(std::clamp<long long>(left, 0, 60000));
      }
      int rc = ::poll(fds.data(), fds.size(), timeout);
      if (rc < 0 && errno != EINTR) return;
      if (fds[0].revents) return;  // the server is going away

      // fds holds the wake descriptor, then the listeners, then the connections known before the
      // poll.
      std::size_t i = 1;
      for (; i <= listeners.size(); ++i)
        if (fds[i].revents & POLLIN) acceptFrom(fds[i].fd);

      auto now = Clock::now();
      // Every connection is visited, even without an event, because deadlines are checked here
      // too. Those just accepted are not in fds, so they see ev 0 and wait for the next poll.
      for (auto it = conns.begin(); it != conns.end();) {
        short ev = 0;
        for (std::size_t k = 1 + listeners.size(); k < fds.size(); ++k)
          if (fds[k].fd == it->fd) ev = fds[k].revents;
        bool done = it->replying ? sendSome(*it, ev) : readSome(*it, ev, now);
        if (done) {
          ::close(it->fd);
          it = conns.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  void acceptFrom(int listener) {
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // Connections over the limit are accepted and closed at once; left in the backlog they would
      // keep the listener readable and the poll from sleeping.
      if (conns.size() >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      auto now = Clock::now();
      conns.push_back(Conn{fd, now + firstByteDeadline, now + readDeadline, {}, 0, false});
    }
  }

  // Reads what is there; true when the connection is finished with.
  bool readSome(Conn& c, short ev, Clock::time_point now) {
    bool closed = false;
    if (ev & (POLLIN | POLLHUP | POLLERR)) {
      char buf[8192];
      while (c.in.size() < kMaxRequest) {
        ssize_t n = ::recv(c.fd, buf, std::min(sizeof buf, kMaxRequest - c.in.size()), 0);
        if (n > 0) {
          c.in.append(buf, std::size_t(n));
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        closed = true;  // end of stream or an error
        break;
      }
    }
    // When the peer has closed or time is up, whatever arrived is answered as it stands, even an
    // incomplete request.
    if (!closed && !requestComplete(c.in) && now < c.due()) return false;
    return answer(c);
  }

  bool answer(Conn& c) {
    // Nothing received, or bytes that are not UTF-8: closed without a reply.
    if (c.in.empty() || !isValidUtf8(c.in)) return true;
    if (auto msg = messageFor(c.in)) deliver(std::move(*msg));
    c.replying = true;
    // The reply gets a time limit of its own, counted from here.
    c.deadline = Clock::now() + readDeadline;
    return sendSome(c, POLLOUT);
  }

  bool sendSome(Conn& c, short ev) {
    if (ev & (POLLERR | POLLHUP)) return true;
    if (Clock::now() >= c.deadline) return true;
    while (c.sent < kReply.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error, not a SIGPIPE that could end
      // the process. sent keeps the place when the socket buffer is full, and the loop then polls
      // for POLLOUT.
      ssize_t n = ::send(c.fd, kReply.data() + c.sent, kReply.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += std::size_t(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
      return true;
    }
    ::shutdown(c.fd, SHUT_WR);
    return true;
  }

  void deliver(std::string text) {
    main->post(weakly(server, [text = std::move(text)](LocalServer& s) {
      if (s.onNotify) s.onNotify(text);
    }));
  }
};

LocalServer::LocalServer(std::uint16_t port, std::chrono::milliseconds readDeadline,
                         std::chrono::milliseconds firstByteDeadline)
    : port_(port), readDeadline_(readDeadline), firstByteDeadline_(std::min(firstByteDeadline, readDeadline)) {}

LocalServer::~LocalServer() {
  // Deliveries already posted must find no server, so this comes first; the join then makes sure
  // the thread no longer uses io_ when it is freed.
  weak_.invalidate();
  if (io_) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(io_->wake, &one, sizeof one);
    thread_.join();
  }
}

void LocalServer::start() {
  BRIM_ASSERT_MAIN();
  if (io_) return;
  // io_ stays null on the early returns below, so start may be called again later, and this local
  // object closes whatever was opened.
  auto io = std::make_unique<Io>();
  bool inUse = false;
  int v4 = listenOn(AF_INET, port_, inUse);
  if (v4 < 0) return;
  io->listeners.push_back(v4);
  std::uint16_t bound = boundPortOf(v4);
  // ::1 too when the machine has it; a port held there by someone else
  // counts as a port that cannot be opened.
  int v6 = listenOn(AF_INET6, bound, inUse);
  if (v6 >= 0) {
    io->listeners.push_back(v6);
  } else if (inUse) {
    return;
  }
  io->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (io->wake < 0) return;
  io->readDeadline = readDeadline_;
  io->firstByteDeadline = firstByteDeadline_;
  io->main = &MainQueue::main();
  io->server = weak_.get();
  boundPort_ = bound;
  io_ = std::move(io);
  // The fields of Io are set before this point, since run reads them without a lock. The raw
  // pointer holds because the destructor joins before io_ is destroyed.
  thread_ = std::thread([io = io_.get()] { io->run(); });
  std::printf("🚀 LocalServer AI Notification API listening on port %u\n", unsigned(boundPort_));
  std::fflush(stdout);
}

}  // namespace brim

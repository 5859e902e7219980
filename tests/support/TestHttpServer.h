#pragma once
// A scriptable HTTP server for tests, on 127.0.0.1 at a port the system
// chooses. It runs on the GLib default main context: it answers while the
// test iterates that context (ManualQueue::runUntil does).
//
//   TestHttpServer server;
//   server.reply("GET", "/api/foyer", {.status = 200, .body = "{}"});
//   server.route("POST", "/api/foyer/action", [](const auto& r) { ... return reply; });
//   client.send({.url = server.url("/api/foyer")}, ...);
//   queue.runUntil([&] { return got; });
//   server.received()  // what arrived, in order
//
// A request that matches no route gets a 404 (and is still logged). Routes
// match the path exactly (without the query); method "*" matches any method;
// the latest route for a method and path wins.
//
// Main thread only. Destroying the server closes every connection, stalled
// ones included.
#include "base/MainQueue.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brim {

class TestHttpServer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Reply {
    int status = 200;
    Headers headers{};
    std::string body{};
    // Answer after this much real time (keep it short: tests wait for it).
    Seconds delay{0};
    // Never answer, until releaseStalled() or the server goes away.
    bool stall = false;
    // Answer with a redirect there (absolute, or a path on this server); the
    // status is 302 unless a 3xx is given.
    std::optional<std::string> redirectTo{};
    // Send this many bytes instead of body (body repeated, or 'x' when body is
    // empty), chunked without a Content-Length, produced as the client reads.
    std::size_t repeatBodyBytes = 0;
    // Send the status and headers at once, then the body (chunked, never
    // complete) only as trickle() hands it out: a peer as slow as the test
    // makes it, on the test's own clock.
    bool trickle = false;
  };

  struct Received {
    std::string method{};
    std::string path{};   // as sent, percent-encoding kept
    std::string query{};  // after '?', as sent; empty when none
    Headers headers{};
    std::string body{};
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
  };

  using Handler = std::function<Reply(const Received&)>;

  TestHttpServer() : TestHttpServer(0) {}
  // Listens on that port of 127.0.0.1 (0: one the system chooses); a server
  // started again on the port of one that is gone stands for its restart.
  explicit TestHttpServer(int port);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // "http://127.0.0.1:<port>" followed by path (a '/' is added in front when missing).
  std::string url(std::string path) const;
  int port() const;

  void route(std::string method, std::string path, Handler handler);
  void reply(std::string method, std::string path, Reply reply);

  std::vector<Received> received() const;
  std::size_t receivedCount() const;
  // Requests held by a stall (not yet released).
  std::size_t stalledCount() const;
  // Answers every stalled request with its reply.
  void releaseStalled();
  // Hands bytes more of their body (body repeated, or 'x') to every
  // trickling reply still open; the number of replies it reached.
  std::size_t trickle(std::size_t bytes);
  // Body bytes of trickling replies written to the wire so far, all replies
  // together.
  std::size_t trickled() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brim

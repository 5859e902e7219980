/*
 * Runs a LocalServer on the loopback and talks to it with raw sockets and curl, checking the reply
 * bytes, the text taken from each request, the deadlines and the bound on connections. The server
 * replies without help from the test's thread, but a text reaches onNotify only when the main
 * queue runs. Tests therefore read the reply first, then run the queue until the text is there, or
 * for a moment to see that none comes. The fixture takes a free port; the last two tests go for
 * the fixed one, once with another process holding it.
 */
#include "notices/LocalServer.h"

#include "base/ManualQueue.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brim {
namespace {

using namespace std::chrono_literals;

// A raw TCP client on the loopback.
struct Client {
  int fd = -1;
  // On the loopback connect succeeds once the kernel has queued the connection, so connected does
  // not mean that the server has accepted it.
  explicit Client(std::uint16_t port, int family = AF_INET) {
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int rc;
    if (family == AF_INET) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      a.sin6_addr = in6addr_loopback;
      rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    connected = rc == 0;
  }
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  // This initializer runs before the constructor's body, so the value set there stands.
  bool connected = false;
  // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the whole
  // test program. A failed assertion leaves only this function, not the test that called it.
  void send(const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
  // Half-closes the connection: the server sees the end of the input, yet its reply can still be
  // read.
  void endWrites() { ::shutdown(fd, SHUT_WR); }
  // A close by the server counts as readable too, since poll also wakes at the end of the stream.
  // False therefore means that neither a byte nor a close came within ms.
  bool readable(int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
  }
  // Everything until the server closes (or 5 s pass).
  std::string readAll() {
    std::string out;
    char buf[4096];
    // The 5 s start afresh at each wait. A timeout, a close and an error all end the loop alike,
    // so an empty result alone does not tell them apart.
    while (readable(5000)) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, std::size_t(n));
    }
    return out;
  }
};

struct LocalServerTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  std::vector<std::string> texts;
  std::unique_ptr<LocalServer> server;

  // firstByte: the read deadline when not given.
  void startServer(std::chrono::milliseconds deadline = 300ms,
                   std::optional<std::chrono::milliseconds> firstByte = std::nullopt) {
    // Port 0 lets the kernel pick a free port, so tests do not depend on what else runs on the
    // machine; the real number is read from port() after start().
    server = std::make_unique<LocalServer>(0, deadline, firstByte.value_or(deadline));
    server->onNotify = [this](const std::string& t) { texts.push_back(t); };
    server->start();
    ASSERT_TRUE(server->started());
    ASSERT_NE(server->port(), 0);
  }
  void TearDown() override { server.reset(); }

  // Drains the main queue for a moment so that a notice that should not come
  // has had its chance.
  void settle() { queue.runUntil([] { return false; }, Seconds(0.1)); }
};

// What goes over the wire, byte for byte, written out here rather than taken
// from the server's own constant.
TEST_F(LocalServerTest, ReplyIsTheFixedBytes) {
  const std::string expected =
      "HTTP/1.1 200 OK\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
      "Content-Length: 2\r\n"
      "\r\n"
      "OK";
  // Checks the literal above before it is used: 17 + 32 + 50 + 19 bytes for the four header lines,
  // 2 for the blank line and 2 for the body.
  ASSERT_EQ(expected.size(), 122u);
  startServer();
  Client client(server->port());
  ASSERT_TRUE(client.connected);
  client.send("GET /notify HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.readAll(), expected);
  ASSERT_TRUE(queue.runUntil([&] { return !texts.empty(); }));
  // The default text: "Tâche terminée", 16 bytes of UTF-8.
  EXPECT_EQ(texts, std::vector<std::string>{"T\xC3\xA2" "che termin\xC3\xA9" "e"});
  // Fourteen characters, of which â and é take two bytes each.
  EXPECT_EQ(texts.front().size(), 16u);
}

TEST_F(LocalServerTest, RequestTableGivesTheReplyAndTheText) {
  startServer();
  struct Case {
    const char* name;
    std::string request;
    // An empty string is not the same as none: the row with an empty msg in the query files a
    // notice without text, while the last two rows file nothing and still get the usual reply.
    std::optional<std::string> text;  // none: no notice
  };
  const std::string dflt(LocalServer::kDefaultText);
  auto post = [](const std::string& body) {
    return "POST /notify HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // In a query msg has to come first, and it runs to the end of the target, so a&b=1 stays whole.
  // If decoding fails, on bad hex or on bad UTF-8, the raw text is kept, plus signs included. A
  // body is searched, not parsed as JSON: space may follow the colon but not precede it, the first
  // match wins, and the value ends at the next quote even if that is escaped. An empty value in a
  // body gives the default text, unlike one in a query.
  const std::vector<Case> cases = {
      {"percent space", "GET /notify?msg=Build%20ok HTTP/1.1\r\nHost: x\r\n\r\n", "Build ok"},
      {"plus space", "GET /notify?msg=Build+ok HTTP/1.1\r\n\r\n", "Build ok"},
      {"escaped plus", "GET /notify?msg=1%2B1%3D2 HTTP/1.1\r\n\r\n", "1+1=2"},
      {"no msg", "GET /notify HTTP/1.1\r\n\r\n", dflt},
      {"empty msg", "GET /notify?msg= HTTP/1.1\r\n\r\n", ""},
      {"msg then other", "GET /notify?msg=a&b=1 HTTP/1.1\r\n\r\n", "a&b=1"},
      {"msg not first", "GET /notify?b=1&msg=a HTTP/1.1\r\n\r\n", dflt},
      {"bad escape", "GET /notify?msg=%ZZ HTTP/1.1\r\n\r\n", "%ZZ"},
      {"escape to bad utf8", "GET /notify?msg=%C3+x HTTP/1.1\r\n\r\n", "%C3+x"},
      {"utf8", "GET /notify?msg=Caf%C3%A9+pr%C3%AAt HTTP/1.1\r\n\r\n", "Café prêt"},
      {"post", post("{\"msg\": \"Fini\"}"), "Fini"},
      {"post newline before value", post("{\"msg\":\n \"Fini\"}"), "Fini"},
      {"post space before colon", post("{\"msg\" : \"Fini\"}"), dflt},
      {"post escapes kept", post("{\"msg\": \"a\\\"b\"}"), "a\\"},
      {"post first match wins", post("{\"x\":{\"msg\":\"one\"},\"msg\":\"two\"}"), "one"},
      {"post no length", "POST /notify HTTP/1.1\r\n\r\n{\"msg\": \"court\"}", "court"},
      {"post empty body", post(""), dflt},
      {"post empty value", post("{\"msg\": \"\"}"), dflt},
      {"both: handled as get", "GET /notify?msg=g HTTP/1.1\r\n\r\nPOST /notify", "g"},
      {"options", "OPTIONS /notify HTTP/1.1\r\n\r\n", std::nullopt},
      {"other path", "GET /other?msg=x HTTP/1.1\r\n\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    texts.clear();
    Client client(server->port());
    ASSERT_TRUE(client.connected);
    client.send(c.request);
    EXPECT_EQ(client.readAll(), std::string(LocalServer::kReply));
    if (c.text) {
      ASSERT_TRUE(queue.runUntil([&] { return !texts.empty(); }));
      EXPECT_EQ(texts, std::vector<std::string>{*c.text});
    } else {
      settle();
      EXPECT_TRUE(texts.empty());
    }
  }
}

TEST_F(LocalServerTest, BodySentInASecondWriteIsRead) {
  // Long enough that the pause below stays clear of the deadline, at which an unfinished request
  // would be answered as it is.
  startServer(5000ms);
  Client client(server->port());
  // The declared length is exact: the JSON sent below is 15 bytes.
  client.send("POST /notify HTTP/1.1\r\nContent-Length: 15\r\n\r\n");
  // The server waits for the declared body instead of answering at once.
  EXPECT_FALSE(client.readable(200));
  client.send("{\"msg\": \"Fini\"}");
  EXPECT_EQ(client.readAll(), std::string(LocalServer::kReply));
  ASSERT_TRUE(queue.runUntil([&] { return !texts.empty(); }));
  EXPECT_EQ(texts, std::vector<std::string>{"Fini"});
}

TEST_F(LocalServerTest, CurlGetAndPost) {
  startServer(5000ms);
  struct Case {
    const char* name;
    std::string args;
    std::string text;
  };
  std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/notify";
  const std::vector<Case> cases = {
      {"get", "'" + url + "?msg=Build+fini'", "Build fini"},
      {"post", "-H 'Content-Type: application/json' --data '{\"msg\": \"Tests verts\"}' '" + url + "'", "Tests verts"},
      // curl sends the headers, waits for a "100 Continue" that never comes,
      // then sends the body on its own.
      {"post body later",
       "-H 'Expect: 100-continue' --expect100-timeout 0.3 --data '{\"msg\": \"Plus tard\"}' '" + url + "'",
       "Plus tard"},
      {"ipv6", "'http://[::1]:" + std::to_string(server->port()) + "/notify?msg=six'", "six"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    texts.clear();
    // The command goes through a shell, hence the single quotes in the rows around the JSON and
    // the question marks. The time limit ends a curl that gets no answer.
    std::string cmd = "curl -s -i --max-time 5 " + c.args;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // The status is that of the command, so a curl that timed out or is not installed fails here.
    EXPECT_EQ(::pclose(p), 0);
    // curl -i prints the reply as received.
    EXPECT_NE(out.find(std::string(LocalServer::kReply)), std::string::npos) << out;
    ASSERT_TRUE(queue.runUntil([&] { return !texts.empty(); }));
    EXPECT_EQ(texts, std::vector<std::string>{c.text});
  }
}

TEST_F(LocalServerTest, SilentClientIsDroppedAfterTheDeadline) {
  // With one argument the first-byte deadline is 200 ms as well.
  startServer(200ms);
  Client client(server->port());
  EXPECT_EQ(client.readAll(), "");  // closed, no reply
  settle();
  EXPECT_TRUE(texts.empty());
}

TEST_F(LocalServerTest, PartialRequestIsUsedAtTheDeadline) {
  startServer(200ms);
  Client client(server->port());
  // Unlike the silent client this one has sent something, so at the deadline what has come is
  // handled as if it were complete, and the text ends where the bytes end.
  client.send("GET /notify?msg=vite");  // never finishes its headers
  EXPECT_EQ(client.readAll(), std::string(LocalServer::kReply));
  ASSERT_TRUE(queue.runUntil([&] { return !texts.empty(); }));
  EXPECT_EQ(texts, std::vector<std::string>{"vite"});
}

// A client that sends nothing is let go at the first-byte deadline; one that
// sends a byte now and then keeps its connection until the whole request's
// deadline, and then gets its reply.
TEST_F(LocalServerTest, SilenceEndsAtTheFirstByteDeadlineADripAtTheRequestDeadline) {
  startServer(4000ms, 300ms);
  const auto began = std::chrono::steady_clock::now();
  Client silent(server->port()), drip(server->port());
  ASSERT_TRUE(silent.connected && drip.connected);
  drip.send("G");
  std::atomic<bool> stop{false};
  // Nineteen bytes, one every 100 ms, are through after about 2 s, well inside the 4 s. No line
  // end is among them, so the request stays unfinished and the reply has to wait for the deadline.
  std::thread dripping([&] {
    for (const char* rest = "ET /notify?msg=lent"; *rest && !stop; ++rest) {
      std::this_thread::sleep_for(100ms);
      ::send(drip.fd, rest, 1, MSG_NOSIGNAL);
    }
  });
  EXPECT_EQ(silent.readAll(), "");
  const Seconds silentFor = std::chrono::steady_clock::now() - began;
  // Far below the request's deadline, which is what it would have held.
  EXPECT_LT(silentFor.count(), 2.5);
  // With no wait at all: a close or an early reply would both show here. The readAll that follows
  // waits at most 5 s, enough for the rest of the 4 s deadline.
  EXPECT_FALSE(drip.readable(0)) << "the client that sends was let go with the silent one";
  EXPECT_EQ(drip.readAll(), std::string(LocalServer::kReply));
  EXPECT_GE(Seconds(std::chrono::steady_clock::now() - began).count(), 3.9);
  stop = true;
  // No assertion between the thread's start and this join can leave the test early. Destroying a
  // thread that is still joinable would end the program.
  dripping.join();
  ASSERT_TRUE(queue.runUntil([&] { return !texts.empty(); }));
  EXPECT_EQ(texts, std::vector<std::string>{"lent"});
}

// Slow clients hold sixteen connections for as long as the server lets them
// (here for the whole test), eight silent and eight sending a byte now and
// then; forty tools post at once meanwhile. Each is answered and each text
// filed, long before the slow clients' time is up.
TEST_F(LocalServerTest, SixteenSlowClientsLeaveEveryRightfulRequestServed) {
  constexpr auto kHeld = 60s;
  // Both deadlines are set to the held time, so neither the silent clients nor the dripping ones
  // run out during the test.
  startServer(kHeld, kHeld);
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<Client>(server->port()));
    ASSERT_TRUE(slow.back()->connected);
  }
  std::atomic<bool> stop{false};
  std::thread dripping([&] {
    const std::string request = "GET /notify?msg=goutte";
    for (std::size_t n = 0; !stop; ++n) {
      // The step of two picks the eight that send. They go round the same 22 bytes, which hold no
      // line end, so their headers never finish however long this runs.
      for (std::size_t i = 0; i < slow.size(); i += 2) ::send(slow[i]->fd, request.data() + n % request.size(), 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(100ms);
    }
  });
  // The slow clients are accepted before the tools: one listener's queue is
  // taken in order.

  constexpr int kRightful = 40;
  // Sized before the threads start. Each writes only its own slot, so no lock is needed as long as
  // the vector does not grow.
  std::vector<std::string> replies(kRightful);
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> tools;
  for (int i = 0; i < kRightful; ++i)
    tools.emplace_back([&, i] {
      Client c(server->port());
      // A failed connect leaves its reply empty and shows up in the served count below.
      if (!c.connected) return;
      std::string req = "GET /notify?msg=outil" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
      ::send(c.fd, req.data(), req.size(), MSG_NOSIGNAL);
      replies[std::size_t(i)] = c.readAll();
    });
  for (auto& t : tools) t.join();
  const Seconds took = std::chrono::steady_clock::now() - began;
  int served = 0;
  for (auto& r : replies) served += r == LocalServer::kReply;
  EXPECT_EQ(served, kRightful);
  ASSERT_TRUE(queue.runUntil([&] { return texts.size() >= std::size_t(served); }));
  std::vector<std::string> expected;
  for (int i = 0; i < kRightful; ++i) expected.push_back("outil" + std::to_string(i));
  // The tools finish in no fixed order, so both lists are sorted. The order is by characters,
  // outil10 before outil2, which does no harm as it is the same for both.
  std::sort(expected.begin(), expected.end());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, expected);
  // Answered while the slow clients still held theirs: nothing cut them.
  EXPECT_LT(took.count(), 20.0);
  for (auto& c : slow) EXPECT_FALSE(c->readable(0));
  std::printf("forty requests beside sixteen slow clients: %d served in %.2f s\n", served, took.count());
  stop = true;
  dripping.join();
}

TEST_F(LocalServerTest, InvalidUTF8GetsNoReply) {
  startServer();
  struct Case {
    const char* name;
    std::string bytes;
  };
  // C3 opens a two-byte character whose second byte never comes, FF occurs nowhere in UTF-8, and
  // ED A0 80 would be the surrogate U+D800, which UTF-8 forbids. These are raw bytes: the escaped
  // %C3 of the request table is plain ASCII on the wire and does get a reply.
  const std::vector<Case> cases = {
      {"cut inside a character", "GET /notify?msg=caf\xC3"},
      {"invalid byte", "GET /notify?msg=\xFF HTTP/1.1\r\n\r\n"},
      {"surrogate", "GET /notify?msg=\xED\xA0\x80 HTTP/1.1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server->port());
    client.send(c.bytes);
    // The first row never ends its headers; the end of the input tells the server that no more
    // will come.
    client.endWrites();
    EXPECT_EQ(client.readAll(), "");
  }
  settle();
  EXPECT_TRUE(texts.empty());
}

TEST_F(LocalServerTest, ConnectionsBeyondTheBoundAreClosed) {
  // The held clients stay silent, so the deadline must be long enough that none is dropped, and
  // its slot freed, while the others connect.
  startServer(5000ms);
  std::vector<std::unique_ptr<Client>> held;
  for (std::size_t i = 0; i < LocalServer::kMaxConnections; ++i) {
    held.push_back(std::make_unique<Client>(server->port()));
    ASSERT_TRUE(held.back()->connected);
  }
  Client extra(server->port());
  EXPECT_EQ(extra.readAll(), "");
  // A freed slot serves again.
  held.front()->send("GET /notify?msg=ok HTTP/1.1\r\n\r\n");
  EXPECT_EQ(held.front()->readAll(), std::string(LocalServer::kReply));
  held.erase(held.begin());
  Client next(server->port());
  next.send("GET /notify?msg=encore HTTP/1.1\r\n\r\n");
  EXPECT_EQ(next.readAll(), std::string(LocalServer::kReply));
  ASSERT_TRUE(queue.runUntil([&] { return texts.size() == 2; }));
  EXPECT_EQ(texts, (std::vector<std::string>{"ok", "encore"}));
}

TEST_F(LocalServerTest, OversizedRequestIsCutAtTheCap) {
  startServer(5000ms);
  Client client(server->port());
  // The padding alone is as long as the cap, so the request exceeds it whatever the headers add.
  // The msg comes first and so lies within the part that is kept.
  std::string body = "{\"msg\": \"gros\", \"pad\": \"" + std::string(LocalServer::kMaxRequest, 'x') + "\"}";
  client.send("POST /notify HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  // Only the start is compared: closing a socket with input still unread can reset the connection
  // and cut short what the client reads.
  EXPECT_TRUE(client.readAll().starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(queue.runUntil([&] { return !texts.empty(); }));
  EXPECT_EQ(texts, std::vector<std::string>{"gros"});
}

TEST_F(LocalServerTest, ServerGoneBeforeTheMainQueueFilesNothing) {
  startServer();
  Client client(server->port());
  client.send("GET /notify?msg=tard HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.readAll(), std::string(LocalServer::kReply));
  // The reply has come but the main queue has not run yet, so the text is not filed. Once the
  // server is gone, running the queue must not call its onNotify.
  server.reset();
  settle();
  EXPECT_TRUE(texts.empty());
}

// Listening sockets on a port, from the kernel's tables: their local
// addresses in the tables' hex form.
std::vector<std::string> listeningAddresses(std::uint16_t port) {
  std::vector<std::string> out;
  char portHex[8];
  // The tables write a port as four upper-case hex digits: 8081 becomes 1F91.
  std::snprintf(portHex, sizeof portHex, "%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // Skips the heading line. If a table cannot be opened, as without IPv6, both reads fail and it
    // adds nothing.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      auto colon = local.find(':');
      // State 0A is a listening socket; connections of earlier clients on the same port have other
      // states.
      if (state == "0A" && local.substr(colon + 1) == portHex) out.push_back(local.substr(0, colon));
    }
  }
  return out;
}

TEST_F(LocalServerTest, ListensOnTheLoopbackOnly) {
  startServer();
  auto addresses = listeningAddresses(server->port());
  ASSERT_FALSE(addresses.empty());
  for (const auto& a : addresses) {
    SCOPED_TRACE(a);
    // The kernel prints addresses as 32-bit words in the machine's own byte order. On a
    // little-endian one the bytes 7F 00 00 01 read 0100007F, and the IPv6 loopback ends in
    // 01000000.
    EXPECT_TRUE(a == "0100007F" || a == "00000000000000000000000001000000") << "not loopback";
  }
}

TEST(LocalServerPort, HeldPortPrintsNothingAndKeepsRunning) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  // Another process holds 127.0.0.1:8081.
  int ready[2];
  // The child writes to this pipe after its attempt to bind and listen, so the server is not
  // started before the port is held.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(LocalServer::kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // 1: held by this child; 2: already held by another process, which
    // does just as well.
    char ok = (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0) ? 1
              : errno == EADDRINUSE                                                            ? 2
                                                                                               : 0;
    [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  // The parent has closed its own writing end, so if the child died without a word this read
  // returns 0 instead of waiting for good.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  // The child is ended and reaped before FAIL, which returns from the test at once.
  if (!ok) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    FAIL() << "could not hold the port for the test";
  }
  // Built without arguments, so it goes for the fixed port that the child holds.
  LocalServer server;
  testing::internal::CaptureStdout();
  server.start();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(server.started());
  // The holder lets go. An hour of timers and a moment of real time later
  // the server has not tried again: nothing printed, and when the port was
  // our child's, it is free for anyone.
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  testing::internal::CaptureStdout();
  // The virtual hour would set off a retry waiting on the main queue; the real 0.3 s below leaves
  // time for one on another thread.
  queue.advance(Seconds(3600));
  queue.runUntil([] { return false; }, Seconds(0.3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(server.started());
  // With 2 the port belongs to some other process that is still running, so a bind would fail
  // whatever the server did.
  if (ok == 1) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // With this option bind passes over old connections in TIME_WAIT, but on Linux it still fails
    // while another socket listens on the port, so the check keeps its meaning.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(LocalServer::kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "the server took the port after all";
    ::close(fd);
  }
}

TEST(LocalServerPort, StartLineOnTheRealPort) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  LocalServer server;
  testing::internal::CaptureStdout();
  server.start();
  // The capture is ended before the skip below, or standard output would stay redirected for what
  // runs next.
  std::string printed = testing::internal::GetCapturedStdout();
  // The skip has to come before the comparison, since with the port taken start() prints nothing.
  if (!server.started()) GTEST_SKIP() << "port 8081 is taken on this machine";
  EXPECT_EQ(printed, "🚀 LocalServer AI Notification API listening on port 8081\n");
}

}  // namespace
}  // namespace brim

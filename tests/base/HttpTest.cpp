/*
 * Drives HttpClient against an in-process HTTP server, with a ManualQueue standing in as the main
 * queue. Two clocks are in play: network traffic takes real time, which runUntil() waits through,
 * while request timeouts follow the queue's virtual time and move only when a test calls
 * advance(). Most tests script a reply on the server, send through fetch() and compare both the
 * response and what the server recorded. Tests of stalls, cancelling and timeouts call send()
 * themselves, wait until the server holds the request, and only then move the clock or end the
 * request.
 */
#include "base/Http.h"

#include "base/ManualQueue.h"
#include "base/Task.h"
#include "support/TestHttpServer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

using namespace brim;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Members are destroyed in reverse order of declaration, so the client goes first, then the
// server, then the scope that installs the queue, and the queue last. Keep that order when adding
// members.
class HttpTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Nothing may outlive the test's queue.
    http.cancelAll();
    // Delivers whatever the cancelling posted while the client and queue still exist. The test
    // body has already returned by now, so a test whose callback captures its own locals has to
    // finish or cancel that request itself before it ends.
    queue.runPending();
  }

  // Sends and waits (real time) for done.
  HttpResponse fetch(HttpRequest request) {
    // The callback writes to these two locals by reference, so fetch() must not return while the
    // request can still call it.
    std::optional<HttpResponse> got;
    int calls = 0;
    HttpCall call = http.send(std::move(request), [&](HttpResponse r) {
      ++calls;
      got = std::move(r);
    });
    // Checked for each request that goes through here, including those refused without being sent:
    // the caller may rely on send() returning before done runs.
    EXPECT_FALSE(got) << "done ran inside send()";
    if (!queue.runUntil([&] { return got.has_value(); })) {
      ADD_FAILURE() << "no reply";
      // Cancelling and then running the queue delivers the callback now, while got and calls still
      // exist. The response returned is then the cancelled one.
      call.cancel();
      queue.runPending();
    }
    EXPECT_EQ(calls, 1);
    return got.value_or(HttpResponse{});
  }

  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
  // empty string.
  static std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Files in dir other than the ones named.
  static std::vector<std::string> strayFiles(const fs::path& dir, const std::vector<std::string>& expected) {
    std::vector<std::string> out;
    // Lists folders as well as files, but does not descend into them.
    for (auto& e : fs::directory_iterator(dir)) {
      auto name = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    }
    return out;
  }

  ManualQueue queue;
  ScopedMainQueue scope{queue};
  TestHttpServer server;
  HttpClient http;  // gone before the queue its callbacks are posted to
};

struct TempDir {
  TempDir() {
    // mkdtemp overwrites the six X's in the buffer it is given, so it needs a mutable string, and
    // path takes its copy before pattern goes out of scope.
    std::string pattern = (fs::temp_directory_path() / "brimlet-http-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

TEST_F(HttpTest, HeadersAndBodyArriveAsSentBothWays) {
  // The length is given because the embedded zero byte would otherwise end the string after one
  // character. The eight bytes also hold a line break and a lone 0xFF, which is not valid UTF-8.
  std::string binary("a\0b\r\n\xC3\xA9\xFF", 8);
  struct Case {
    const char* name;
    std::string method;
    std::string query;
    std::string body;
  };
  const Case cases[] = {
      {"GET without body", "GET", "", ""},
      {"GET with a query", "GET", "msg=bonjour%20%C3%A0%20tous&x=1", ""},
      {"POST with JSON", "POST", "", R"({"geste":"caresse","n":3})"},
      {"POST with binary bytes", "POST", "", binary},
      {"POST with an empty body", "POST", "", ""},
      {"POST with a large body", "POST", "", std::string(300 * 1024, 'q')},
      {"PUT", "PUT", "a=b", "contenu"},
  };
  // The method is a wildcard because the cases send GET, POST and PUT to the same path. The
  // handler sends back what it received, so one exchange checks both directions.
  server.route("*", "/echo", [](const TestHttpServer::Received& r) {
    TestHttpServer::Reply reply;
    // A success status other than 200, so that a client which merely assumed 200 would be caught.
    reply.status = 201;
    reply.headers = {{"Content-Type", "application/octet-stream"},
                     {"X-Method", r.method},
                     {"X-Echo-Token", r.header("x-token").value_or("none")},
                     {"Set-Cookie", "a=1"},
                     {"Set-Cookie", "b=2"}};
    reply.body = "reply:" + r.body;
    return reply;
  });
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps its record across the cases of the loop, so the count is compared before
    // and after: exactly one more means that back() is this case's request.
    std::size_t before = server.receivedCount();
    HttpRequest req;
    req.method = c.method;
    req.url = server.url("/echo") + (c.query.empty() ? "" : "?" + c.query);
    req.headers = {{"X-Token", "Bearer abc.def"}, {"Content-Type", "application/json"}, {"X-Repeated", "1"},
                   {"X-Repeated", "2"}};
    req.body = c.body;
    HttpResponse r = fetch(req);

    ASSERT_EQ(r.error, HttpError::none) << r.errorText;
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 201);
    // A plain truth check with the size as its message, so that a failure does not print 300 KiB
    // or binary bytes.
    EXPECT_TRUE(r.body == "reply:" + c.body) << r.body.size() << " bytes";
    // The server sent this name as X-Method; finding it in another case shows that the lookup
    // ignores case.
    EXPECT_EQ(r.header("x-method"), c.method);
    EXPECT_EQ(r.header("X-ECHO-TOKEN"), "Bearer abc.def");
    EXPECT_EQ(r.header("content-type"), "application/octet-stream");
    EXPECT_EQ(r.header("X-Absent"), std::nullopt);
    int cookies = 0;
    // Each matching header adds one, the comparison's result counting as 0 or 1. Two cookies in
    // one joined value would match neither and leave the count at 0.
    for (auto& [k, v] : r.headers) cookies += k == "Set-Cookie" && (v == "a=1" || v == "b=2");
    EXPECT_EQ(cookies, 2) << "repeated reply headers are all kept";

    ASSERT_EQ(server.receivedCount(), before + 1);
    auto got = server.received().back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.path, "/echo");
    EXPECT_EQ(got.query, c.query);
    EXPECT_TRUE(got.body == c.body) << got.body.size() << " bytes";
    EXPECT_EQ(got.header("x-token"), "Bearer abc.def");
    EXPECT_EQ(got.header("Content-Type"), "application/json");
    std::vector<std::string> repeated;
    for (auto& [k, v] : got.headers)
      if (k == "X-Repeated") repeated.push_back(v);
    // Repeated request headers must reach the server as separate entries in their order, not
    // joined into one value or cut down to the last.
    EXPECT_EQ(repeated, (std::vector<std::string>{"1", "2"}));
  }
}

TEST_F(HttpTest, TheCallersUserAgentIsSentElseOurs) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"none given", {}, {"Brimlet"}},
      {"given", {{"user-agent", "Brimlet (https://example.org)"}}, {"Brimlet (https://example.org)"}},
  };
  server.reply("GET", "/ua", {.status = 204});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest req;
    req.url = server.url("/ua");
    req.headers = c.headers;
    fetch(req);
    std::vector<std::string> agents;
    auto got = server.received().back();
    // Collects each User-Agent header whatever its case. If the default were sent beside the
    // caller's lower-case one, the list would hold two entries and differ from the expected one.
    for (auto& [k, v] : got.headers)
      if (k.size() == 10 && g_ascii_strcasecmp(k.c_str(), "User-Agent") == 0) agents.push_back(v);
    EXPECT_EQ(agents, c.expected);
  }
}

TEST_F(HttpTest, AStallEndsAsATimeoutAfterTheSetTime) {
  server.reply("GET", "/stall", {.stall = true});
  std::optional<HttpResponse> got;
  HttpRequest req;
  req.url = server.url("/stall");
  req.timeout = 12s;
  HttpCall call = http.send(req, [&](HttpResponse r) { got = std::move(r); });
  // Virtual time must not move before the server holds the request, or the timeout could strike
  // while still connecting.
  ASSERT_TRUE(queue.runUntil([&] { return server.stalledCount() == 1; }));

  queue.advance(11.9s);
  EXPECT_FALSE(got) << "timed out early";
  EXPECT_FALSE(call.finished());
  // 11.9 s and 0.1 s add up to the 12 s timeout, so the request ends on the limit itself, inside
  // this advance().
  queue.advance(0.1s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error, HttpError::timeout);
  EXPECT_FALSE(got->ok());
  EXPECT_EQ(got->status, 0);
  EXPECT_TRUE(call.finished());
  EXPECT_EQ(http.inFlight(), 0u);

  // The late answer changes nothing.
  server.releaseStalled();
  // This path has no reply set, hence the 404. Waiting for it also runs the queue in real time,
  // which gives the released answer a chance to reach the client.
  auto again = fetch({.url = server.url("/missing")});
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(got->error, HttpError::timeout);
}

TEST_F(HttpTest, ATricklingReplyEndsByItsProgressFloorOrItsTotalTime) {
  struct Case {
    const char* name;
    std::size_t perStep;  // body bytes the server sends every 20 s
    std::size_t progressBytes;
    std::optional<Seconds> totalTime;
    std::optional<double> endsAfter, endsBy;  // virtual seconds since the headers; none: still going at 300 s
  };
  // Time moves in steps of 20 s, so each window picks out certain steps. One byte a step is far
  // below 1024 a minute and must end at 60 or 80 s. 2048 bytes a step make 6144 a minute, well
  // above the floor, so only the total time can end that case, at 120 s. With a floor of 1 byte,
  // three bytes a minute are enough to keep going.
  const Case cases[] = {
      {"a byte every 20 s under a floor of 1 KiB a minute", 1, 1024, std::nullopt, 40, 80},
      {"a byte every 20 s without a floor", 1, 1, std::nullopt, std::nullopt, std::nullopt},
      {"2 KiB every 20 s within 120 s in all", 2048, 1024, 120s, 100, 120},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/trickle" + std::to_string(n++);
    server.reply("GET", path, {.trickle = true});
    std::optional<HttpResponse> got;
    HttpRequest req;
    req.url = server.url(path);
    req.timeout = 60s;
    req.progressBytes = c.progressBytes;
    req.totalTime = c.totalTime;
    req.maxBodyBytes = 1u << 20;
    HttpCall call = http.send(req, [&](HttpResponse r) { got = std::move(r); });
    // n was raised when the path was made and each case sends one request, so this waits for this
    // case's own request.
    ASSERT_TRUE(queue.runUntil([&] { return server.receivedCount() == std::size_t(n); }));
    Seconds start = queue.now();
    while (!got && queue.now() - start < 300s) {
      auto before = server.trickled();
      if (server.trickle(c.perStep) == 0) break;
      // Waits until the server has written the bytes, or until the request has ended and there may
      // be no one left to write to.
      ASSERT_TRUE(queue.runUntil([&] { return server.trickled() == before + c.perStep || got; }));
      // The condition is never true, so this simply runs the queue for 0.05 s. Without it the
      // clock would jump 20 s before the client had counted the new bytes as progress.
      queue.runUntil([] { return false; }, 0.05s);  // the client reads what came
      queue.advance(20s);
    }
    double took = (queue.now() - start).count();
    if (c.endsBy) {
      ASSERT_TRUE(got) << "still going after " << took << " s";
      EXPECT_EQ(got->error, HttpError::timeout);
      // What had trickled in before the timeout is dropped, not handed over as a partial body.
      EXPECT_TRUE(got->body.empty());
      EXPECT_GT(took, *c.endsAfter);
      EXPECT_LE(took, *c.endsBy);
    } else {
      EXPECT_FALSE(got) << "ended after " << took << " s: " << (got ? got->errorText : "");
      // This request is still running, and its callback refers to got, which ends with this pass
      // of the loop. It has to be finished here.
      call.cancel();
      queue.runPending();
    }
  }
}

TEST_F(HttpTest, ASlowReplyWithinTheTimeoutSucceeds) {
  // Real time passes while virtual time stands still: only the queue's clock counts.
  server.reply("GET", "/slow", {.body = "enfin", .delay = 0.2s});
  HttpRequest req;
  req.url = server.url("/slow");
  req.timeout = 1s;
  auto r = fetch(req);
  EXPECT_TRUE(r.ok()) << r.errorText;
  EXPECT_EQ(r.body, "enfin");
}

TEST_F(HttpTest, ABodyOverTheCapIsAFailureNotATruncatedSuccess) {
  struct Case {
    const char* name;
    TestHttpServer::Reply reply;
    std::size_t cap;
    HttpError error;
  };
  // The cap is inclusive: 1000 bytes pass under a cap of 1000 and 1001 fail. It is tried with a
  // declared length, which could be refused from the headers, and with chunked bodies, where only
  // counting the bytes can tell. Going over the cap is an error whatever the status, as the 500
  // shows.
  const Case cases[] = {
      {"declared length one over", {.body = std::string(1001, 'a')}, 1000, HttpError::tooLarge},
      {"declared length at the cap", {.body = std::string(1000, 'a')}, 1000, HttpError::none},
      {"chunked one over", {.repeatBodyBytes = 1001}, 1000, HttpError::tooLarge},
      {"chunked at the cap", {.repeatBodyBytes = 1000}, 1000, HttpError::none},
      {"chunked, many chunks, at the cap", {.repeatBodyBytes = 300000}, 300000, HttpError::none},
      // Reading stops at the cap: the gigabyte is never produced.
      {"chunked gigabyte", {.repeatBodyBytes = std::size_t(1) << 30}, 200000, HttpError::tooLarge},
      {"error status over the cap", {.status = 500, .body = std::string(5000, 'e')}, 1000, HttpError::tooLarge},
      {"zero cap, empty body", {.status = 204}, 0, HttpError::none},
      {"zero cap, one byte", {.repeatBodyBytes = 1}, 0, HttpError::tooLarge},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/body" + std::to_string(n++);
    server.reply("GET", path, c.reply);
    HttpRequest req;
    req.url = server.url(path);
    req.maxBodyBytes = c.cap;
    auto r = fetch(req);
    EXPECT_EQ(r.error, c.error) << r.errorText;
    if (c.error == HttpError::tooLarge) {
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.body, "") << "no partial body";
    } else {
      // A case sets its body either directly or through repeatBodyBytes, so the larger of the two
      // is the size expected: 300000 for the many chunks, 0 for the 204.
      EXPECT_EQ(r.body.size(), std::max(c.reply.body.size(), c.reply.repeatBodyBytes));
    }
  }
}

TEST_F(HttpTest, ARefusedRedirectIsReportedAndNotFollowed) {
  server.reply("GET", "/to", {.body = "arrivé"});
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    std::string from = "/from" + std::to_string(status);
    server.reply("GET", from, {.status = status, .redirectTo = "/to"});

    std::size_t before = server.receivedCount();
    HttpRequest req;
    req.url = server.url(from);
    req.followRedirects = false;
    auto refused = fetch(req);
    EXPECT_EQ(refused.error, HttpError::redirectRefused);
    EXPECT_EQ(refused.status, status);
    EXPECT_FALSE(refused.ok());
    auto location = refused.header("location");
    ASSERT_TRUE(location);
    // Searched for rather than compared whole, so that either a relative or an absolute location
    // passes.
    EXPECT_NE(location->find("/to"), std::string::npos) << *location;
    ASSERT_EQ(server.receivedCount(), before + 1) << "the redirect was followed";
    EXPECT_EQ(server.received().back().path, from);

    // The same request is sent again with only this flag changed, so the difference in outcome
    // comes from the flag alone.
    req.followRedirects = true;
    auto followed = fetch(req);
    EXPECT_TRUE(followed.ok()) << followed.errorText;
    EXPECT_EQ(followed.body, "arrivé");
    EXPECT_EQ(server.received().back().path, "/to");
  }
}

TEST_F(HttpTest, ANotModifiedReplyIsNotARefusedRedirect) {
  server.reply("GET", "/cached", {.status = 304});
  HttpRequest req;
  req.url = server.url("/cached");
  // 304 lies in the 3xx range but names no other place to go. A check on the range alone would
  // report it as redirectRefused.
  req.followRedirects = false;
  auto r = fetch(req);
  EXPECT_EQ(r.error, HttpError::none);
  EXPECT_EQ(r.status, 304);
}

TEST_F(HttpTest, DownloadReplacesTheTargetOnlyWhenComplete) {
  // The numbers from 0 to 39999 with commas make 228890 bytes that do not simply repeat, so a
  // piece lost, doubled or out of order changes the content.
  std::string big;
  for (int i = 0; i < 40000; ++i) big += std::to_string(i) + ",";
  struct Case {
    const char* name;
    TestHttpServer::Reply reply;
    std::size_t cap;
    HttpError error;
    std::string fileAfter;  // "old" means untouched
    std::string bodyAfter;
  };
  // Only a successful, complete reply may replace the file. An error status leaves it alone and
  // puts the server's text in the body instead, and a reply over the cap leaves neither.
  const Case cases[] = {
      {"fixed body", {.body = big}, 16u << 20, HttpError::none, big, ""},
      {"chunked body", {.body = "zip", .repeatBodyBytes = 250000}, 16u << 20, HttpError::none, "", ""},
      {"empty body", {.status = 200}, 16u << 20, HttpError::none, "", ""},
      {"error status keeps the old file", {.status = 404, .body = "introuvable"}, 16u << 20, HttpError::none, "old",
       "introuvable"},
      {"over the cap keeps the old file", {.repeatBodyBytes = 5000}, 4000, HttpError::tooLarge, "old", ""},
  };
  TempDir dir;
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/dl" + std::to_string(n++);
    server.reply("GET", path, c.reply);
    fs::path target = dir.path / "Brimlet_update.zip";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the download starts.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";

    HttpRequest req;
    req.url = server.url(path);
    req.downloadTo = target.string();
    req.maxBodyBytes = c.cap;
    auto r = fetch(req);
    EXPECT_EQ(r.error, c.error) << r.errorText;
    EXPECT_EQ(r.body, c.bodyAfter);
    std::string expected = c.fileAfter;
    // Rebuilds the chunked body by repeating the reply's text and cutting it to length: "zip" is
    // added until 250002 bytes are reached, then cut to 250000. A successful chunked case needs a
    // non-empty text, or the loop would never end.
    if (c.reply.repeatBodyBytes && c.error == HttpError::none) {
      expected.clear();
      while (expected.size() < c.reply.repeatBodyBytes) expected += c.reply.body;
      expected.resize(c.reply.repeatBodyBytes);
    }
    std::string file = readFile(target);
    EXPECT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected) << "the file differs from what was sent";
    EXPECT_EQ(strayFiles(dir.path, {"Brimlet_update.zip"}), std::vector<std::string>{}) << "temporary file left";
  }
}

TEST_F(HttpTest, ADownloadThatCannotBeWrittenIsAFileError) {
  server.reply("GET", "/file", {.body = "data"});
  TempDir dir;
  const struct {
    const char* name;
    fs::path target;
  } cases[] = {
      {"missing folder", dir.path / "absent" / "file.bin"},
      {"target is a folder", dir.path},
  };
  fs::create_directory(dir.path / "sub");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest req;
    req.url = server.url("/file");
    req.downloadTo = c.target.string();
    auto r = fetch(req);
    EXPECT_EQ(r.error, HttpError::file) << r.errorText;
    EXPECT_FALSE(r.ok());
  }
  // The missing folder must not have been created, nor a temporary file left beside the existing
  // one.
  EXPECT_EQ(strayFiles(dir.path, {"sub"}), std::vector<std::string>{});
}

// A request ended early, by its call or by its client going, ends once with
// `cancelled`, later, on the queue.
TEST_F(HttpTest, CancellingOrDestroyingTheClientEndsTheRequestOnceWithCancelled) {
  // The lambdas capture nothing, so they convert to plain function pointers. Each gets both the
  // call and the client and ends the request through one of them.
  struct Case {
    const char* name;
    void (*end)(HttpCall& call, std::unique_ptr<HttpClient>& client);
  };
  const Case cases[] = {
      {"the call cancelled", [](HttpCall& call, std::unique_ptr<HttpClient>&) { call.cancel(); }},
      {"the client destroyed", [](HttpCall&, std::unique_ptr<HttpClient>& client) { client.reset(); }},
  };
  server.reply("GET", "/stall", {.stall = true});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::optional<HttpResponse> got;
    // A client of its own, not the fixture's, so that one case can destroy it in mid-request and
    // the fixture's can still be used below.
    auto client = std::make_unique<HttpClient>();
    HttpCall call = client->send({.url = server.url("/stall")}, [&](HttpResponse r) {
      ++calls;
      got = std::move(r);
    });
    ASSERT_TRUE(queue.runUntil([&] { return server.stalledCount() == 1; }));
    c.end(call, client);
    EXPECT_EQ(calls, 0) << "done runs on the queue, not inside the ending";
    // The call counts as finished from the moment it is ended, before done has run.
    EXPECT_TRUE(call.finished());
    queue.runPending();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(got->error, HttpError::cancelled);

    // Neither a second cancel, the late answer nor the timeout calls done again.
    call.cancel();
    server.releaseStalled();
    // Runs the queue in real time through the fixture's client, so that the released answer has
    // time to cause trouble if it could.
    EXPECT_EQ(fetch({.url = server.url("/other")}).status, 404);
    queue.advance(120s);
    queue.runPending();
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(HttpTest, DroppingTheHandleDoesNotCancel) {
  server.reply("GET", "/slow", {.body = "gardé", .delay = 0.05s});
  // The returned handle dies at the end of its statement, well before the delayed reply. A Timer's
  // handle behaves the other way: destroying it cancels the timer.
  std::optional<HttpResponse> got;
  { http.send({.url = server.url("/slow")}, [&](HttpResponse r) { got = std::move(r); }); }
  ASSERT_TRUE(queue.runUntil([&] { return got.has_value(); }));
  EXPECT_TRUE(got->ok());
  EXPECT_EQ(got->body, "gardé");
}

TEST_F(HttpTest, AServerThatDiesOrIsAbsentIsATransportError) {
  auto dying = std::make_unique<TestHttpServer>();
  dying->reply("GET", "/stall", {.stall = true});
  // Kept as a string because it is used again after the server is gone.
  std::string deadURL = dying->url("/stall");
  std::optional<HttpResponse> got;
  http.send({.url = deadURL}, [&](HttpResponse r) { got = std::move(r); });
  ASSERT_TRUE(queue.runUntil([&] { return dying->stalledCount() == 1; }));
  // Destroyed while it holds the request, so the connection breaks with no reply. The second
  // request below covers the other failure, where nothing listens at that address any more.
  dying.reset();
  ASSERT_TRUE(queue.runUntil([&] { return got.has_value(); }));
  EXPECT_EQ(got->error, HttpError::transport) << got->errorText;

  auto refused = fetch({.url = deadURL});
  EXPECT_EQ(refused.error, HttpError::transport);
  EXPECT_FALSE(refused.errorText.empty());
}

TEST_F(HttpTest, RequestsThatCannotBeSentAreRefusedOnTheQueue) {
  struct Case {
    const char* name;
    HttpRequest req;
  };
  // Each of these must be turned down before any connection is tried. The ones aimed at port 1
  // would otherwise end as a transport error, not as badURL.
  const Case cases[] = {
      {"empty URL", {.url = ""}},
      {"not a URL", {.url = "pas une adresse"}},
      {"other scheme", {.url = "ftp://127.0.0.1/x"}},
      {"file scheme", {.url = "file:///etc/passwd"}},
      {"no host", {.url = "http:///chemin"}},
      {"method with a space", {.method = "GE T", .url = "http://127.0.0.1:1/"}},
      {"header value with a line break",
       {.url = "http://127.0.0.1:1/", .headers = {{"X-A", "1\r\nX-Injected: 2"}}}},
      {"header name with a colon", {.url = "http://127.0.0.1:1/", .headers = {{"X-A:", "1"}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = fetch(c.req);
    EXPECT_EQ(r.error, HttpError::badURL) << r.errorText;
    EXPECT_FALSE(r.errorText.empty());
  }
  EXPECT_EQ(server.receivedCount(), 0u);
}

// The step count is 1 once the body has started and 2 once the await has returned. The request is
// taken by value so that the coroutine keeps its own copy; the client and the counter are only
// referred to and must outlive the task.
Task<HttpResponse> fetchInTask(HttpClient& http, HttpRequest req, int* steps) {
  ++*steps;
  HttpResponse r = co_await http.fetch(req);
  ++*steps;
  co_return r;
}

TEST_F(HttpTest, ATaskAwaitsARequest) {
  server.reply("POST", "/api/foyer/action", {.body = R"({"ok":true})"});
  int steps = 0;
  HttpRequest req;
  req.method = "POST";
  req.url = server.url("/api/foyer/action");
  req.body = R"({"geste":"nourrir"})";
  auto task = fetchInTask(http, req, &steps);
  ASSERT_TRUE(queue.runUntil([&] { return task.done(); }));
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(task.result()->ok());
  EXPECT_EQ(task.result()->body, R"({"ok":true})");
  EXPECT_EQ(server.received().at(0).body, R"({"geste":"nourrir"})");
}

TEST_F(HttpTest, CancellingTheTaskCancelsItsRequest) {
  server.reply("GET", "/stall", {.stall = true});
  int steps = 0;
  auto task = fetchInTask(http, {.url = server.url("/stall")}, &steps);
  ASSERT_TRUE(queue.runUntil([&] { return server.stalledCount() == 1; }));
  EXPECT_EQ(http.inFlight(), 1u);
  task.cancel();
  // The cancel reaches the request at once, before the queue runs again.
  EXPECT_EQ(http.inFlight(), 0u);
  queue.runPending();
  ASSERT_TRUE(task.done());
  // The cancelled task is not abandoned at its await: it resumes with a cancelled response and
  // runs to its end.
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(task.result()->error, HttpError::cancelled);
}

TEST_F(HttpTest, ATaskCancelledBeforeItsRequestStartsNeverSendsIt) {
  server.reply("GET", "/x", {.body = "x"});
  int steps = 0;
  auto task = fetchInTask(http, {.url = server.url("/x")}, &steps);
  // The queue has not run since the task was made, so its request has not gone out yet.
  task.cancel();
  ASSERT_TRUE(queue.runUntil([&] { return task.done(); }));
  EXPECT_EQ(task.result()->error, HttpError::cancelled);
  // A request sent by the task would be counted too. This one completes a full round trip first,
  // so the count of 1 below means something.
  EXPECT_EQ(fetch({.url = server.url("/x")}).body, "x");
  EXPECT_EQ(server.receivedCount(), 1u) << "only the second request reached the server";
}

}  // namespace

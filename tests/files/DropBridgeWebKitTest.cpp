// The drop bridge over real WebKitGTK and a page served on 127.0.0.1 that
// logs every call it gets to its server.
#include "files/DropBridge.h"

#include "base/Base64.h"
#include "base/ManualQueue.h"
#include "base/WorkQueue.h"
#include "platform/WebKitWebView.h"
#include "support/Scratch.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include "support/Json.h"
#include <webkit2/webkit2.h>

#include <filesystem>

namespace brim {
namespace {

namespace fs = std::filesystem;
using Kind = DropBridge::Phase::Kind;
// The longest wait for something that really has to happen; a wait that succeeds ends as soon as
// its condition holds.
constexpr Seconds kWait = ManualQueue::kPeerWait;

// veyBridge logs each call as JSON to POST /log; extra runs after "ready".
std::string pageWith(const std::string& extra) {
  // The page's script, split so that extra becomes its last statements. "ready" is posted before
  // extra runs, yet a hook that extra sets, such as window.onReceive, is in place in time: a
  // script runs to its end before the page handles a call from outside.
  return R"(<!doctype html><meta charset="utf-8"><script>
  const log = (o) => fetch("/log", {method: "POST", body: JSON.stringify(o)});
  const post = (o) => window.webkit.messageHandlers.vey.postMessage(o);
  window.veyBridge = {
    send(b64, name, code) { log({call: "send", b64, name, code}); },
    receive(code) { log({call: "receive", code}); if (window.onReceive) window.onReceive(code); },
  };
  post({type: "ready"});
  )" + extra + "</script>";
}

// Makes WebKit views and keeps the last one for the test to watch.
struct WatchedFactory final : WebViewFactory {
  // Borrowed: the caller of make() owns the view, so last dangles once the bridge holding it is
  // destroyed.
  brim::WebKitWebView* last = nullptr;
  std::unique_ptr<WebView> make(const WebViewConfig& c) override {
    auto v = std::make_unique<brim::WebKitWebView>(c);
    last = v.get();
    return v;
  }
};

// Members are built top to bottom and destroyed in reverse, so the queue exists before it becomes
// the main queue, and the server and factory outlive the bridge that a test holds in a local
// variable.
struct DropWebKit : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  test::Scratch scratch;
  TestHttpServer server;
  WatchedFactory views;
  std::string downloads = scratch / "Downloads";

  void SetUp() override { fs::create_directories(downloads); }
  void serve(const std::string& extra) { serveOn(server, extra); }
  static void serveOn(TestHttpServer& on, const std::string& extra) {
    on.reply("GET", "/brimlet-bridge.html",
             {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = pageWith(extra)});
    on.reply("POST", "/log", {.status = 204});
  }
  // A bridge whose page has been asked for (the drop tab opened).
  std::unique_ptr<DropBridge> bridge() {
    // The limit is 1 << 20, or 1,048,576 bytes. The bridge comes back before its page is ready,
    // since the page still has to be fetched and run; a test that needs it ready waits for idle.
    auto b = std::make_unique<DropBridge>(views, server.url("/"),
                                          DropBridge::Options{.maxBytes = 1 << 20, .downloads = downloads});
    b->setOnScreen(true);
    b->start();
    return b;
  }
  std::vector<nlohmann::json> calls() const { return callsOn(server); }
  // Keeps the /log requests and skips the page loads. A body that is not JSON makes parse throw,
  // which fails the test.
  static std::vector<nlohmann::json> callsOn(const TestHttpServer& on) {
    std::vector<nlohmann::json> out;
    for (const auto& r : on.received())
      if (r.path == "/log") out.push_back(nlohmann::json::parse(r.body));
    return out;
  }
  bool waitFor(const std::function<bool()>& pred) { return queue.runUntil(pred, kWait); }
};

TEST_F(DropWebKit, SendThenReceiveBeforeReadyGiveOneReceive) {
  serve("");
  auto b = bridge();
  // Both calls are made before the page can say ready. The later one replaces the one held back,
  // so ZZZZZZ must not turn up in the log.
  b->send("file://" + scratch.write("a.bin", "x"), "ZZZZZZ");
  b->receive("AB12CD");
  ASSERT_TRUE(waitFor([&] { return !calls().empty(); }));
  queue.runUntil([] { return false; }, Seconds(0.5));  // time for a second call that must not come
  EXPECT_EQ(calls(), (std::vector<nlohmann::json>{{{"call", "receive"}, {"code", "AB12CD"}}}));
}

TEST_F(DropWebKit, EveryByteAndAHardNameReachThePage) {
  serve("");
  std::string bytes;
  // All 256 byte values, so NUL and sequences that are not UTF-8 are among them; a script string
  // could not carry these as they are, hence the base64.
  for (int i = 0; i < 256; ++i) bytes.push_back(char(i));
  // The quote and the backslash would end or alter a script string if they were pasted in
  // unescaped, and é takes two bytes.
  scratch.write("a\"b\\é.bin", bytes);
  auto b = bridge();
  ASSERT_TRUE(waitFor([&] { return b->phase->kind == Kind::idle; }));
  // The URL spells the same name in percent form: %22 is the quote, %5C the backslash and %C3%A9
  // the é.
  b->send("file://" + scratch.path().string() + "/a%22b%5C%C3%A9.bin", "AB12CD");
  ASSERT_TRUE(waitFor([&] { return !calls().empty(); }));
  auto call = calls().at(0);
  EXPECT_EQ(call["name"], "a\"b\\é.bin");
  EXPECT_EQ(call["code"], "AB12CD");
  EXPECT_EQ(base64Decode(call["b64"].get<std::string>()), bytes);
}

TEST_F(DropWebKit, AReceivedFileLandsUnderItsLastNameAndNeverOverAnother) {
  serve(R"(window.onReceive = (code) => post({type: "received", name: code === "NULNUL" ? "a\u0000b" : "../../x/é.bin", b64: "AAEC"});)");
  auto b = bridge();
  // The page sends the same name both times. The directories in "../../x/é.bin" are dropped, and
  // the second file steps aside to "é (2).bin".
  for (const char* expected : {"é.bin", "é (2).bin"}) {
    SCOPED_TRACE(expected);
    b->receive("AB12CD");
    ASSERT_TRUE(waitFor([&] { return b->phase->kind == Kind::done; }));
    // The length is given because the data begins with a NUL, at which a plain C string would end.
    EXPECT_EQ(test::readFile(downloads + "/" + expected), std::string("\0\1\2", 3));
    // Clears done, so that the next round's wait cannot be met by this round's result.
    b->phase = DropBridge::Phase::of(Kind::idle);
  }
  b->receive("NULNUL");
  ASSERT_TRUE(waitFor([&] { return b->phase->kind == Kind::failed; }));
  // Still the two files from the loop: the name with a NUL left nothing behind, not even a partial
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 2);
}

TEST_F(DropWebKit, AReceivedMessageNobodyAskedForWritesNothing) {
  // The log call follows the post, so once it reaches the server the unasked message has already
  // left the page.
  serve(R"(setTimeout(() => { post({type: "received", name: "x.bin", b64: "AAEC"}); log({call: "posted"}); }, 100);)");
  auto b = bridge();
  ASSERT_TRUE(waitFor([&] { return !calls().empty(); }));
  queue.runUntil([] { return false; }, Seconds(0.5));
  EXPECT_TRUE(fs::is_empty(downloads));
  EXPECT_EQ(b->phase->kind, Kind::idle);
}

TEST_F(DropWebKit, ThePageCannotGoToAnotherOrigin) {
  TestHttpServer other;
  other.reply("GET", "/x", {.body = "<p>elsewhere"});
  // Tries a new window and then a change of location. The "stayed" call comes from a timer of the
  // first page 500 ms later; had the page been replaced, its timer would have gone with it and the
  // wait would fail.
  serve("setTimeout(() => { window.open(\"" + other.url("/x") + "\"); location.href = \"" + other.url("/x") +
        "\"; setTimeout(() => log({call: \"stayed\"}), 500); }, 50);");
  auto b = bridge();
  ASSERT_TRUE(waitFor([&] { return !calls().empty(); }));
  EXPECT_EQ(calls().at(0)["call"], "stayed");
  EXPECT_EQ(other.receivedCount(), 0u);
  EXPECT_EQ(b->webView().url(), server.url("/brimlet-bridge.html"));
}

TEST_F(DropWebKit, AnEndedPageProcessLoadsThePageAgain) {
  serve("");
  auto b = bridge();
  int loads = 0;
  // Set after the bridge has started, so loads is a lower bound and is compared with at least 1.
  views.last->onNavigationStarted = [&] { ++loads; };
  ASSERT_TRUE(waitFor([&] { return b->phase->kind == Kind::idle; }));
  b->phase = DropBridge::Phase::of(Kind::waiting);
  // The end of the process is reported through the event loop, so the queue runs for a second
  // before its time is moved on by the retry delay.
  webkit_web_view_terminate_web_process(static_cast<brim::WebKitWebView&>(b->webView()).engineView());
  queue.runUntil([] { return false; }, Seconds(1));
  queue.advance(DropBridge::kFirstRetry);
  const auto pagesBefore = server.receivedCount();
  b->receive("AB12CD");
  ASSERT_TRUE(waitFor([&] { return !calls().empty(); }));
  EXPECT_GT(server.receivedCount(), pagesBefore);
  EXPECT_GE(loads, 1);
  EXPECT_EQ(calls().back()["code"], "AB12CD");
}

TEST_F(DropWebKit, APageThatFailedToLoadIsAskedForAgain) {
  int port;
  {
    TestHttpServer gone;
    // The port was free a moment ago and its server is gone at the closing brace, so a connection
    // to it is refused.
    port = gone.port();
  }
  DropBridge b(views, "http://127.0.0.1:" + std::to_string(port), DropBridge::Options{});
  int loads = 0;
  views.last->onNavigationStarted = [&] { ++loads; };
  bool failed = false;
  // The constructor has already made the view and set its handler. The wrapper must pass the
  // failure on, or the bridge would not learn of it and would plan no retry.
  auto bridgeHandler = views.last->onNavigationFailed;
  views.last->onNavigationFailed = [&](const std::string& e) {
    failed = true;
    bridgeHandler(e);
  };
  b.setOnScreen(true);  // the drop tab is open
  b.start();
  ASSERT_TRUE(waitFor([&] { return failed; }));
  const int before = loads;
  queue.runUntil([] { return false; }, Seconds(0.5));
  EXPECT_EQ(loads, before);  // nothing before the wait is over
  queue.advance(DropBridge::kFirstRetry);
  ASSERT_TRUE(waitFor([&] { return loads == before + 1; }));
}

TEST_F(DropWebKit, EachCallReachesTheServerOnceAndInOrder) {
  serve("");
  auto b = bridge();
  ASSERT_TRUE(waitFor([&] { return b->phase->kind == Kind::idle; }));
  b->send("file://" + scratch.write("n.txt", "hi"), "AB12CD");
  // Waiting for each call to be logged before making the next keeps the order certain: each log is
  // a request of its own, and a newer call can replace one still held back.
  ASSERT_TRUE(waitFor([&] { return calls().size() == 1; }));
  b->receive("ZZ9999");
  ASSERT_TRUE(waitFor([&] { return calls().size() == 2; }));
  b->receive("QQ1111");
  ASSERT_TRUE(waitFor([&] { return calls().size() == 3; }));
  queue.runUntil([] { return false; }, Seconds(0.5));  // time for a repeated call that must not come
  // aGk= is base64 for "hi". JSON objects compare by key and value, so the order of the fields
  // does not matter.
  EXPECT_EQ(calls(), (std::vector<nlohmann::json>{
                         {{"call", "send"}, {"b64", "aGk="}, {"name", "n.txt"}, {"code", "AB12CD"}},
                         {{"call", "receive"}, {"code", "ZZ9999"}},
                         {{"call", "receive"}, {"code", "QQ1111"}},
                     }));
  std::size_t pageLoads = 0;
  for (const auto& r : server.received()) pageLoads += r.path == "/brimlet-bridge.html";
  EXPECT_EQ(pageLoads, 1u);
}

TEST_F(DropWebKit, ARestartedPageServerEndsInAReloadAndReady) {
  // Held by pointer so that it can be stopped in mid-test; its port is kept because the second
  // server must answer at the same address.
  auto first = std::make_unique<TestHttpServer>();
  const int port = first->port();
  serveOn(*first, "");
  DropBridge b(views, first->url("/"), DropBridge::Options{.downloads = downloads});
  int loads = 0, failures = 0;
  views.last->onNavigationStarted = [&] { ++loads; };
  auto bridgeHandler = views.last->onNavigationFailed;
  views.last->onNavigationFailed = [&](const std::string& e) {
    ++failures;
    bridgeHandler(e);
  };
  b.setOnScreen(true);  // the drop tab is open
  b.start();
  ASSERT_TRUE(waitFor([&] { return b.phase->kind == Kind::idle; }));

  first.reset();  // the server stops; the next load is refused
  // Asks for the page again, which now gives the first failure.
  b.reset();
  ASSERT_TRUE(waitFor([&] { return failures == 1; }));
  b.receive("AB12CD");  // waits for the page
  queue.advance(DropBridge::kFirstRetry);
  ASSERT_TRUE(waitFor([&] { return failures == 2; }));
  const int loadsAfterSecondFailure = loads;
  queue.runUntil([] { return false; }, Seconds(0.5));
  // The delays are 5 s, then 10 s. This step covers the first half of the second delay, so no load
  // may start; the same step after the new server is up completes it.
  queue.advance(DropBridge::kFirstRetry);  // the wait has doubled: 5 s are not enough
  queue.runUntil([] { return false; }, Seconds(0.5));
  EXPECT_EQ(loads, loadsAfterSecondFailure);

  TestHttpServer second(port);
  serveOn(second, "");
  queue.advance(DropBridge::kFirstRetry);
  ASSERT_TRUE(waitFor([&] { return !callsOn(second).empty(); }));
  // One load is enough, and the code given while no server was running is delivered once.
  EXPECT_EQ(loads, loadsAfterSecondFailure + 1);
  EXPECT_EQ(callsOn(second), (std::vector<nlohmann::json>{{{"call", "receive"}, {"code", "AB12CD"}}}));
  EXPECT_EQ(b.phase->kind, Kind::waiting);
  EXPECT_EQ(b.webView().url(), second.url("/brimlet-bridge.html"));
}

}  // namespace
}  // namespace brim

/*
 * Drives a real WebKitGTK view against a small local HTTP server and checks what the view reports
 * back. A test registers pages, makes a view, loads a URL and then turns the fixture's queue until
 * a condition holds, because answers arrive as callbacks on that queue. Navigation hooks append
 * words to a shared list of events, and scripts in the pages report through message channels.
 * Later tests count web processes through /proc, place the view in GTK windows, and answer camera
 * and microphone requests. Views are locals of a test, so they go before the fixture's windows,
 * server and queue.
 */
#include "platform/WebKitWebView.h"

#include "base/ManualQueue.h"
#include "support/TestHttpServer.h"
#include "ui/gtk/GtkHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include "support/Json.h"
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace brim;
using nlohmann::json;

namespace {

// The limit for one wait in waitFor(), not a fixed delay: a wait returns as soon as its condition
// holds, so a long limit costs time only when a test fails.
constexpr Seconds kWait = ManualQueue::kPeerWait;

// Holds what a view needs around it. Members are destroyed in reverse order, so the queue,
// declared first, outlives the scope that installs it and the server. Keep that order when adding
// members.
class WebKitWebViewTest : public ::testing::Test {
 protected:
  // gtk_init_check() returns false without a display, where gtk_init() would end the whole
  // process, so the suite can report the reason.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }

  // The four navigation hooks write into the fixture's events through this, so the view must not
  // outlive the test. A test may overwrite a hook afterwards; that kind of event then no longer
  // reaches the list.
  std::unique_ptr<brim::WebKitWebView> makeView(WebViewConfig c = {}) {
    auto v = std::make_unique<brim::WebKitWebView>(c);
    v->onNavigationStarted = [this] { events.push_back("started"); };
    v->onNavigationCommitted = [this] { events.push_back("committed"); };
    v->onNavigationFinished = [this] { events.push_back("finished"); };
    v->onNavigationFailed = [this](const std::string& e) { events.push_back("failed: " + e); };
    return v;
  }
  // The charset in the header matters for pages with text such as "Café", which would otherwise
  // depend on the engine's guess.
  void page(const std::string& path, const std::string& html) {
    server.reply("GET", path, {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = html});
  }
  // Shows the view in a window of its own: pages ask for media only while seen.
  void show(WebView& v) {
    // The window is kept in windows and destroyed in TearDown(), which runs after the test body's
    // views are gone. A view shown here therefore leaves a window that is still alive.
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(w), 1, 1);
    gtk_container_add(GTK_CONTAINER(w), static_cast<GtkWidget*>(v.nativeWidget()));
    gtk_widget_show_all(w);
    windows.push_back(w);
  }
  void TearDown() override {
    for (auto* w : windows) gtk_widget_destroy(w);
  }
  // Returns whether the condition came true within kWait, so callers assert on the result; going
  // on after a timeout would read answers that have not arrived.
  bool waitFor(const std::function<bool()>& pred) { return queue.runUntil(pred, kWait); }
  // Looks at the last event alone, and a failure counts as an end too. It is false while no event
  // has come. After a second load it can still be true from the first one's failure, so tests with
  // two loads wait for the word "finished" itself.
  bool finished() const { return !events.empty() && (events.back() == "finished" || events.back().rfind("failed", 0) == 0); }

  ManualQueue queue;
  // Makes queue the main queue for the length of a test. It is declared after queue so that it
  // lets go before queue is destroyed.
  ScopedMainQueue scoped{queue};
  TestHttpServer server;
  std::vector<std::string> events;
  std::vector<GtkWidget*> windows;
};

TEST_F(WebKitWebViewTest, APagePostsAScriptMessageThatArrivesAsJson) {
  // The text holds an accent, quotes, a slash and a backslash, each of which could be spoiled by
  // wrong encoding or escaping on the way. The raw string hands the escapes to the script
  // untouched, and the script reads them as C++ reads the expected literal further down.
  page("/bridge.html", R"(<!doctype html><meta charset="utf-8"><script>
    window.webkit.messageHandlers.vey.postMessage({type: "ready", text: "Café \"à\" /\\", n: 3, list: [true, null]});
    window.webkit.messageHandlers.vey.postMessage("plain");
  </script>)");
  auto view = makeView();
  std::vector<std::string> got;
  // The channel is added before the load because the page posts while it is being parsed; a
  // handler added later could miss both messages.
  view->addMessageChannel("vey", [&](const std::string& body) { got.push_back(body); });
  view->load(server.url("/bridge.html"));
  // Waits for the messages and the end of the navigation together, since the scripts post before
  // the page has finished loading.
  ASSERT_TRUE(waitFor([&] { return got.size() == 2 && finished(); }));

  // Compared as parsed values, so the order of keys and the style of escaping in the body are
  // free. A plain string is JSON too: it arrives with its quotes, and parsing takes them off.
  EXPECT_EQ(json::parse(got[0]),
            json({{"type", "ready"}, {"text", "Café \"à\" /\\"}, {"n", 3}, {"list", json::array({true, nullptr})}}));
  EXPECT_EQ(json::parse(got[1]), json("plain"));
  EXPECT_EQ(events, (std::vector<std::string>{"started", "committed", "finished"}));
  EXPECT_EQ(view->url(), server.url("/bridge.html"));
  ASSERT_EQ(server.receivedCount(), 1u);
}

TEST_F(WebKitWebViewTest, AnEvaluatedCallReachesThePageAndItsResultComesBack) {
  // The function answers by two roads, a posted message and a return value, so one call from
  // outside tests both directions.
  page("/calls.html", R"(<!doctype html><script>
    window.veyBridge = {
      receive(code, n) {
        window.webkit.messageHandlers.vey.postMessage({type: "received", code: code, n: n});
        return {echo: code, twice: n * 2};
      }
    };
    window.webkit.messageHandlers.vey.postMessage({type: "ready"});
  </script>)");
  auto view = makeView();
  std::vector<json> got;
  view->addMessageChannel("vey", [&](const std::string& body) { got.push_back(json::parse(body)); });
  view->load(server.url("/calls.html"));
  // The ready message shows that veyBridge is defined, since the script posts it after that
  // assignment. Calls made earlier could fail for want of the function.
  ASSERT_TRUE(waitFor([&] { return !got.empty(); }));

  std::vector<ScriptResult> results;
  view->evaluate(R"(veyBridge.receive("AB\"12\\",21))", [&](const ScriptResult& r) { results.push_back(r); });
  // A script value with no JSON form is still a success; it comes back as null and not as an error
  // or an empty text.
  view->evaluate("undefined", [&](const ScriptResult& r) { results.push_back(r); });
  view->evaluate("noSuchFunction()", [&](const ScriptResult& r) { results.push_back(r); });
  // Evaluated with no completion at all. Its posted message is the proof that it ran.
  view->evaluate("veyBridge.receive('no completion', 0)");
  // Three results come from the three calls with a completion; three messages are the ready one
  // and the two calls of receive(). The checks below read both lists by index, so they also rely
  // on the answers keeping the order of the calls.
  ASSERT_TRUE(waitFor([&] { return results.size() == 3 && got.size() == 3; }));

  EXPECT_EQ(got[1], json({{"type", "received"}, {"code", "AB\"12\\"}, {"n", 21}}));
  EXPECT_EQ(got[2], json({{"type", "received"}, {"code", "no completion"}, {"n", 0}}));
  ASSERT_TRUE(results[0].ok) << results[0].error;
  EXPECT_EQ(json::parse(results[0].json), json({{"echo", "AB\"12\\"}, {"twice", 42}}));
  ASSERT_TRUE(results[1].ok) << results[1].error;
  EXPECT_EQ(results[1].json, "null");
  EXPECT_FALSE(results[2].ok);
  EXPECT_NE(results[2].error, "");
}

TEST_F(WebKitWebViewTest, AnUnloadedPageEndsQuietlyAndTheNextLoadRunsItAgain) {
  page("/ready.html", R"(<!doctype html><script>
    window.webkit.messageHandlers.vey.postMessage("ready");
  </script>)");
  auto view = makeView();
  int ended = 0, readies = 0;
  // Counts ends of the page's process that the view reports as unexpected. It must stay at 0
  // through the unload and the reload.
  view->onPageProcessEnded = [&] { ++ended; };
  view->addMessageChannel("vey", [&](const std::string&) { ++readies; });
  view->load(server.url("/ready.html"));
  ASSERT_TRUE(waitFor([&] { return readies == 1; }));
  view->unload();
  std::optional<ScriptResult> after;
  // An evaluation on an unloaded view must still complete, with ok false. A caller waiting for its
  // answer would hang if the call were silently swallowed.
  view->evaluate("1", [&](const ScriptResult& r) { after = r; });
  ASSERT_TRUE(waitFor([&] { return after.has_value(); }));
  EXPECT_FALSE(after->ok) << "the page ran on after its unload";
  EXPECT_EQ(ended, 0) << "an unload is no crash of the page";
  // The channel is not added again, so the second ready message also shows that channels outlive
  // an unload.
  view->load(server.url("/ready.html"));
  ASSERT_TRUE(waitFor([&] { return readies == 2; }));
  EXPECT_EQ(ended, 0);
}

TEST_F(WebKitWebViewTest, ARemovedChannelHearsNothingAndOtherChannelsStayApart) {
  // send() looks the handler up by name at each call. Once a channel is removed the lookup gives
  // undefined, and calling postMessage on it throws, which is how the evaluation below comes to
  // fail.
  page("/two.html", R"(<!doctype html><script>
    window.send = (name, v) => window.webkit.messageHandlers[name].postMessage(v);
    window.webkit.messageHandlers.veyCast.postMessage({type: "ready"});
  </script>)");
  auto view = makeView();
  std::vector<std::string> cast, party;
  view->addMessageChannel("veyCast", [&](const std::string& b) { cast.push_back(b); });
  view->addMessageChannel("veyParty", [&](const std::string& b) { party.push_back(b); });
  view->load(server.url("/two.html"));
  ASSERT_TRUE(waitFor([&] { return cast.size() == 1; }));

  view->removeMessageChannel("veyCast");
  std::vector<ScriptResult> results;
  view->evaluate("send('veyCast', 1)", [&](const ScriptResult& r) { results.push_back(r); });
  view->evaluate("send('veyParty', 2)", [&](const ScriptResult& r) { results.push_back(r); });
  // Both completions and the party message are awaited, since a message and the result of the call
  // that posted it need not arrive together.
  ASSERT_TRUE(waitFor([&] { return results.size() == 2 && party.size() == 1; }));
  EXPECT_FALSE(results[0].ok);  // the page no longer sees the channel
  EXPECT_EQ(cast.size(), 1u);
  EXPECT_EQ(party, (std::vector<std::string>{"2"}));
}

TEST_F(WebKitWebViewTest, APageThatCannotLoadFailsWithoutFinishing) {
  std::string deadURL;
  {
    // The server lives in this block alone, so its URL is well formed but nothing serves it once
    // the block ends.
    TestHttpServer gone;
    deadURL = gone.url("/bridge.html");
  }
  auto view = makeView();
  view->load(deadURL);
  ASSERT_TRUE(waitFor([&] { return finished(); }));
  // The condition is never true, so this turns the queue for the full 0.3 seconds. Plain sleeping
  // would not do: callbacks would stay undelivered and the check would prove nothing.
  queue.runUntil([] { return false; }, Seconds{0.3});  // a stray "finished" would come now
  // Exactly a start and a failure. The two also rule out a commit, since no answer ever came from
  // which a page could begin.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "started");
  EXPECT_EQ(events[1].rfind("failed: ", 0), 0u) << events[1];
}

TEST_F(WebKitWebViewTest, ALoadThatReplacesAnotherFailsTheFirstAndFinishesTheSecond) {
  // A stalled reply keeps the first load open for as long as the test needs it.
  server.reply("GET", "/slow.html", {.stall = true});
  page("/fast.html", "<!doctype html><p>fast");
  auto view = makeView();
  view->load(server.url("/slow.html"));
  // Waits until the request has reached the server, so the second load replaces one truly under
  // way and not one still waiting to go out.
  ASSERT_TRUE(waitFor([&] { return server.stalledCount() == 1; }));
  view->load(server.url("/fast.html"));
  // finished() would not do here: the failure of the replaced load already satisfies it.
  ASSERT_TRUE(waitFor([&] { return !events.empty() && events.back() == "finished"; }));
  queue.runUntil([] { return false; }, Seconds{0.3});
  // The first load gives two events, started and failed, and the second three: started, committed
  // and finished. The first one's failure must come before the second one's start.
  ASSERT_EQ(events.size(), 5u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[0], "started");
  EXPECT_EQ(events[1].rfind("failed: ", 0), 0u) << events[1];
  EXPECT_EQ((std::vector<std::string>(events.begin() + 2, events.end())),
            (std::vector<std::string>{"started", "committed", "finished"}));
  EXPECT_EQ(view->url(), server.url("/fast.html"));
}

TEST_F(WebKitWebViewTest, NothingIsCalledBackOnceTheViewIsGone) {
  // The page posts every 10 ms, so messages are likely to be on their way at the moment the view
  // is destroyed.
  page("/p.html", R"(<!doctype html><script>
    setInterval(() => window.webkit.messageHandlers.vey.postMessage("tick"), 10);
  </script>)");
  auto view = makeView();
  int ticks = 0, completions = 0;
  view->addMessageChannel("vey", [&](const std::string&) { ++ticks; });
  view->load(server.url("/p.html"));
  ASSERT_TRUE(waitFor([&] { return ticks > 0; }));
  // The queue is not turned between this call and the reset, so the evaluation is still open when
  // the view goes. Its completion must then be dropped, not called with an error.
  view->evaluate("1 + 1", [&](const ScriptResult&) { ++completions; });
  view.reset();
  // Taken after the reset, so a tick delivered while the view was being destroyed would not count.
  // The half second that follows leaves room for about fifty more ticks.
  int seen = ticks;
  events.clear();
  queue.runUntil([] { return false; }, Seconds{0.5});
  EXPECT_EQ(ticks, seen);
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(WebKitWebViewTest, AnOwnerMayDestroyTheViewFromItsOwnCallbacks) {
  page("/bye.html", "<!doctype html><script>window.webkit.messageHandlers.vey.postMessage('bye')</script>");
  // In one case the handler of a script message resets the view, in the other the hook for a
  // finished navigation. Either way the view is destroyed while its own code is still on the call
  // stack.
  struct Case {
    const char* name;
    bool fromMessage;
  };
  for (const auto& c : {Case{"from a message", true}, Case{"from a finished navigation", false}}) {
    SCOPED_TRACE(c.name);
    auto view = makeView();
    bool gone = false;
    auto drop = [&] {
      view.reset();
      gone = true;
    };
    if (c.fromMessage)
      view->addMessageChannel("vey", [&](const std::string&) { drop(); });
    else
      view->onNavigationFinished = drop;
    view->load(server.url("/bye.html"));
    ASSERT_TRUE(waitFor([&] { return gone; }));
    queue.runUntil([] { return false; }, Seconds{0.3});  // ASan watches what follows
  }
}

// The web processes this test process started: the pids of its descendants
// that run WebKit's web process.
std::set<int> webProcesses() {
  // Walks the process tree with a list of pids still to visit, beginning at this process. The
  // whole tree is searched because the web process may be started by a helper and not directly by
  // the test.
  std::set<int> found;
  std::vector<int> todo{int(getpid())};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    // A process may end between being listed and being read. With the error code a missing
    // directory gives an empty range instead of an exception.
    std::error_code ec;
    // Linux lists children per thread, under the thread that started them, so each task directory
    // has to be read; the main thread's list alone would miss processes started elsewhere.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (int child; children >> child;) todo.push_back(child);
    }
    std::string comm;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), comm);
    // Linux keeps 15 characters of a process name, so WebKitWebProcess appears as
    // "WebKitWebProces". Searching for the full name would find nothing.
    if (comm.rfind("WebKitWebProces", 0) == 0) found.insert(pid);
  }
  return found;
}

// The hidden pages of one factory's views run in one web process, which
// starts with the first page loaded, not with the views.
TEST_F(WebKitWebViewTest, TheViewsOfOneFactoryShareOneWebProcessFromTheFirstLoad) {
  page("/drop.html", "<!doctype html><p>drop");
  page("/cast.html", "<!doctype html><p>cast");
  page("/party.html", "<!doctype html><p>party");
  // Web processes of earlier tests may still be around, so the counts below are of pids that were
  // not here at the start.
  const std::set<int> before = webProcesses();
  auto fresh = [&] {
    std::set<int> now = webProcesses(), out;
    // set_difference needs sorted input, which std::set gives.
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::inserter(out, out.end()));
    return out;
  };
  WebKitWebViewFactory factory;
  std::vector<std::unique_ptr<WebView>> views;
  // The views are made with different settings on purpose: they must share a process all the same.
  views.push_back(factory.make({.mediaPlaysWithoutUserAction = true}));
  views.push_back(factory.make({.mediaPlaysWithoutUserAction = true, .mediaCapture = true}));
  views.push_back(factory.make({}));
  int done = 0;
  for (auto& v : views) {
    v->onNavigationFinished = [&] { ++done; };
    show(*v);
  }
  queue.runUntil([] { return false; }, Seconds{0.5});
  EXPECT_TRUE(fresh().empty()) << "a web process before any page";

  // The cast page first (the tab opened), then the drop page, then the party's.
  const char* paths[] = {"/cast.html", "/drop.html", "/party.html"};
  // The index picks both the view and its path. View 1 loads first, so the process is started by a
  // view that was not the first one made. The awaited count is the running total: 1 after view 1,
  // 2 after view 0, 3 after view 2.
  for (int i : {1, 0, 2}) {
    views[i]->load(server.url(paths[i]));
    ASSERT_TRUE(waitFor([&] { return done == (i == 1 ? 1 : i == 0 ? 2 : 3); }));
  }
  EXPECT_EQ(fresh().size(), 1u);

  // A view of another factory gets a process of its own: the count sees it.
  WebKitWebViewFactory other;
  auto apart = other.make({});
  apart->onNavigationFinished = [&] { ++done; };
  apart->load(server.url("/party.html"));
  ASSERT_TRUE(waitFor([&] { return done == 4; }));
  // One process shared by the three views of the first factory, and one for the view of the other.
  EXPECT_EQ(fresh().size(), 2u);
}

// The cast page rests while the drop and party pages go on in the process
// they share with it.
TEST_F(WebKitWebViewTest, UnloadingOnePageOfAFamilyLeavesTheOthersRunning) {
  for (const char* path : {"/kept.html", "/rested.html"})
    page(path, R"(<!doctype html><script>
      window.webkit.messageHandlers.vey.postMessage("ready");
    </script>)");
  WebKitWebViewFactory factory;
  auto kept = factory.make({}), rested = factory.make({});
  int ended = 0, readies = 0;
  // A log of what happened to each view, read only when the wait below fails, to tell a page that
  // never loaded from one whose message got lost.
  std::string said[2];
  for (int i : {0, 1}) {
    WebView* v = i == 0 ? kept.get() : rested.get();
    v->onPageProcessEnded = [&] { ++ended; };
    // i is captured by value because the loop variable is gone when the hook runs; the rest
    // outlives the loop and is taken by reference.
    v->onNavigationStarted = [&, i] { said[i] += " started"; };
    v->onNavigationCommitted = [&, i] { said[i] += " committed"; };
    v->onNavigationFinished = [&, i] { said[i] += " finished"; };
    v->onNavigationFailed = [&, i](const std::string& e) { said[i] += " failed: " + e; };
    v->addMessageChannel("vey", [&, i](const std::string&) {
      ++readies;
      said[i] += " ready";
    });
    show(*v);
  }
  // Both at once: the second waits for the first one's process, not for good.
  kept->load(server.url("/kept.html"));
  rested->load(server.url("/rested.html"));
  // On a timeout each page is asked for its state before the test gives up. A page that does not
  // answer within ten seconds is reported as "no answer", so the inner wait is not asserted.
  if (!waitFor([&] { return readies == 2; })) {
    std::optional<ScriptResult> states[2];
    kept->evaluate("document.readyState + ' ' + location.href", [&](const ScriptResult& r) { states[0] = r; });
    rested->evaluate("document.readyState + ' ' + location.href", [&](const ScriptResult& r) { states[1] = r; });
    queue.runUntil([&] { return states[0] && states[1]; }, Seconds{10});
    auto state = [](const std::optional<ScriptResult>& r) {
      return !r ? std::string("no answer") : r->ok ? r->json : "error: " + r->error;
    };
    FAIL() << "the pages never both said they were ready; requests served: " << server.receivedCount()
           << "\nkept:" << said[0] << " (" << state(states[0]) << ")\nrested:" << said[1] << " ("
           << state(states[1]) << ")";
  }

  rested->unload();
  std::optional<ScriptResult> gone, alive;
  // Both questions go out together after the unload. The rested page must fail and the kept one
  // must answer 42, which shows that the unload did not take the shared process down.
  rested->evaluate("1", [&](const ScriptResult& r) { gone = r; });
  kept->evaluate("6 * 7", [&](const ScriptResult& r) { alive = r; });
  ASSERT_TRUE(waitFor([&] { return gone && alive; }));
  EXPECT_FALSE(gone->ok) << "the page ran on after its unload";
  EXPECT_TRUE(alive->ok) << "the other page went with it: " << alive->error;
  EXPECT_EQ(alive->json, "42");

  rested->load(server.url("/rested.html"));
  // Two messages came from the first loads, so the third is the reloaded page's.
  ASSERT_TRUE(waitFor([&] { return readies == 3; }));
  // Without this the earlier answer would satisfy the wait at once, and the page would not be
  // tested after the reload.
  alive.reset();
  kept->evaluate("6 * 7", [&](const ScriptResult& r) { alive = r; });
  ASSERT_TRUE(waitFor([&] { return alive.has_value(); }));
  EXPECT_TRUE(alive->ok);
  EXPECT_EQ(ended, 0) << "an unload is no crash of any page";
}

// Pages of a family loaded at once all come up, in one process, whatever
// becomes of the first one's load; a load taken back before it went never
// happens.
TEST_F(WebKitWebViewTest, PagesOfAFamilyLoadedAtOnceAllComeUpInOneProcess) {
  for (const char* path : {"/a.html", "/b.html", "/c.html"})
    page(path, R"(<!doctype html><script>
      window.webkit.messageHandlers.vey.postMessage(location.pathname);
    </script>)");
  const std::set<int> before = webProcesses();
  // What becomes of the first view's load before the queue is turned again.
  enum class First { loads, refused, stopped, unloaded };
  struct Case {
    const char* name;
    First first;
    bool thirdTakenBack;  // the third view's load is stopped at once
    std::set<std::string> ready;
  };
  const Case cases[] = {
      {"three at once", First::loads, false, {"/a.html", "/b.html", "/c.html"}},
      {"the first one refused by its policy", First::refused, false, {"/b.html", "/c.html"}},
      {"the first one stopped at once", First::stopped, false, {"/b.html", "/c.html"}},
      {"the first one rested at once", First::unloaded, false, {"/b.html", "/c.html"}},
      {"the third taken back before it went", First::loads, true, {"/a.html", "/b.html"}},
  };
  // The five cases share one set of earlier pids. That works because each case ends by waiting
  // until its own web processes are gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitWebViewFactory factory;
    std::unique_ptr<WebView> views[] = {factory.make({}), factory.make({}), factory.make({})};
    std::vector<std::string> said;
    for (auto& v : views) {
      v->addMessageChannel("vey", [&](const std::string& path) { said.push_back(json::parse(path).get<std::string>()); });
      show(*v);
    }
    if (c.first == First::refused) views[0]->onNavigationPolicy = [](const std::string&, NavigationTarget) { return false; };
    // From here to the wait the queue is not turned, so the loads, the stop and the unload fall
    // together before any callback of theirs can run.
    views[0]->load(server.url("/a.html"));
    if (c.first == First::stopped) views[0]->stopLoading();
    if (c.first == First::unloaded) views[0]->unload();
    views[1]->load(server.url("/b.html"));
    views[2]->load(server.url("/c.html"));
    if (c.thirdTakenBack) views[2]->stopLoading();
    // A set, because pages loaded together may come up in any order. It hides repeats, which the
    // count of messages checks afterwards.
    auto ready = [&] { return std::set<std::string>(said.begin(), said.end()); };
    ASSERT_TRUE(waitFor([&] { return ready() == c.ready; })) << said.size() << " came up";
    // What should not come has had the time of a page that did.
    views[0]->onNavigationPolicy = nullptr;
    views[0]->load(server.url("/a.html"));
    // In some cases "/a.html" has already been heard and may even be the last message, so the list
    // must also have grown. With two pages expected, the wait ends at three messages.
    ASSERT_TRUE(waitFor([&] { return said.size() > c.ready.size() && said.back() == "/a.html"; }));
    // One message per expected page plus the one for this last load; any further message means a
    // page ran that should not have, or ran twice.
    EXPECT_EQ(said.size(), c.ready.size() + 1) << "a page came twice, or one taken back came";
    auto running = [&] {
      std::set<int> now = webProcesses(), out;
      std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::inserter(out, out.end()));
      return out.size();
    };
    EXPECT_EQ(running(), 1u);
    // Unloads the views while they still exist, so the wait that follows tests that resting the
    // pages ends the process, not that destroying the views does.
    for (auto& v : views) v->unload();
    ASSERT_TRUE(waitFor([&] { return running() == 0; }));
  }
}

// The hidden pages rest one after the other, in either order, and whichever
// way they came to share a process, none is left running once all rested;
// the next load starts one again.
TEST_F(WebKitWebViewTest, OnceEveryPageOfAFamilyRestedNoWebProcessRuns) {
  page("/ready.html", R"(<!doctype html><script>
    window.webkit.messageHandlers.vey.postMessage("ready");
  </script>)");
  const std::set<int> before = webProcesses();
  auto running = [&] {
    std::set<int> now = webProcesses(), out;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::inserter(out, out.end()));
    return out.size();
  };
  struct Case {
    const char* name;
    // Loads (+i) and unloads (-i) of the views 1 and 2, in order.
    std::vector<int> steps;
  };
  const Case cases[] = {
      {"the drop page rests before the party page loads", {+1, -1, +2, -2}},
      {"both run together, the first loaded rests first", {+1, +2, -1, -2}},
      {"both run together, the last loaded rests first", {+1, +2, -2, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitWebViewFactory factory;
    std::unique_ptr<WebView> views[] = {factory.make({}), factory.make({})};
    int readies = 0, ended = 0;
    for (auto& v : views) {
      v->onPageProcessEnded = [&] { ++ended; };
      v->addMessageChannel("vey", [&](const std::string&) { ++readies; });
      show(*v);
    }
    for (int step : c.steps) {
      // The sign says load or unload and the number says which view: -2 unloads views[1].
      WebView& v = *views[std::abs(step) - 1];
      if (step > 0) {
        // Taken before the load, since readies keeps counting across the steps and is not set
        // back.
        const int expected = readies + 1;
        v.load(server.url("/ready.html"));
        ASSERT_TRUE(waitFor([&] { return readies == expected; }));
        // Checked after each load. In the first case view 2 loads right after view 1 rested, and
        // still just one process may be counted.
        EXPECT_EQ(running(), 1u);
      } else {
        v.unload();
      }
    }
    // Waits instead of checking once, because a process takes a moment to end after the last page
    // rests.
    EXPECT_TRUE(waitFor([&] { return running() == 0; })) << "a web process outlived every page";
    const int expected = readies + 1;
    // The same view object loads again after its process has gone, which shows that a rested view
    // stays usable.
    views[1]->load(server.url("/ready.html"));
    ASSERT_TRUE(waitFor([&] { return readies == expected; }));
    EXPECT_EQ(running(), 1u);
    EXPECT_EQ(ended, 0) << "an unload is no crash of any page";
    views[1]->unload();
    ASSERT_TRUE(waitFor([&] { return running() == 0; }));
  }
}

TEST_F(WebKitWebViewTest, PlacementReachesTheWidget) {
  page("/clear.html", "<!doctype html><body></body>");
  auto view = makeView({.transparentBackground = true});
  auto* widget = static_cast<GtkWidget*>(view->nativeWidget());
  // Set before there is an engine view, so the values must be remembered and applied when it is
  // created.
  view->setOpacity(0.001);
  view->setTakesPointerInput(false);
  EXPECT_FALSE(gtk_widget_get_sensitive(widget));
  // The engine's view comes with the first load, and takes what was set before.
  EXPECT_EQ(view->engineView(), nullptr);
  view->load(server.url("/clear.html"));
  ::WebKitWebView* webkitView = view->engineView();
  ASSERT_NE(webkitView, nullptr);
  auto* engine = GTK_WIDGET(webkitView);
  // The widget handed out by nativeWidget() is a container that exists from the start, with the
  // engine's view put inside later. An owner can therefore place it before any page is loaded.
  EXPECT_EQ(gtk_widget_get_parent(engine), widget);
  // GTK 3 stores opacity in 255 steps, and 0.001 would round to none. The smallest step, 1/255 or
  // about 0.004, lies within the two bounds checked here.
  EXPECT_GT(gtk_widget_get_opacity(engine), 0.0);  // faint, never none
  EXPECT_LT(gtk_widget_get_opacity(engine), 0.01);
  // This asks for the effective state, which counts the parent's as well; the check before the
  // load read the container's own flag.
  EXPECT_FALSE(gtk_widget_is_sensitive(engine));
  view->setTakesPointerInput(true);
  EXPECT_TRUE(gtk_widget_is_sensitive(engine));
  GdkRGBA bg;
  webkit_web_view_get_background_color(webkitView, &bg);
  EXPECT_EQ(bg.alpha, 0.0);
  ASSERT_TRUE(waitFor([&] { return finished(); }));

  // A view placed in a window leaves it when destroyed.
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), widget);
  gtk_widget_show_all(window);
  // The view is destroyed while the window still holds its widget. The window must be left empty,
  // not with a dead child.
  view.reset();
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), nullptr);
  // This window is not in the fixture's list, so it is destroyed by hand.
  gtk_widget_destroy(window);
}

TEST_F(WebKitWebViewTest, APageFadedToASpeckIsHiddenYetItsScriptsKeepAnswering) {
  // The page counts its animation frames and answers a call a moment later,
  // through a timer and its message channel.
  page("/speck.html", R"(<!doctype html><script>
    let frames = 0;
    (function tick() { frames++; requestAnimationFrame(tick); })();
    window.ask = (n) => setTimeout(() => window.webkit.messageHandlers.vey.postMessage(
        {n: n, frames: frames, hidden: document.hidden}), 20);
  </script>)");
  auto view = makeView();
  std::vector<json> answers;
  view->addMessageChannel("vey", [&](const std::string& body) { answers.push_back(json::parse(body)); });
  // Built here instead of through show(), because the view has to be moved and faded within a
  // window large enough to hold both placements.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  windows.push_back(window);
  GtkWidget* layer = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), layer);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_widget_show_all(window);
  // Declared after the view, so it is destroyed first, while the widget it places still exists.
  ui::GtkNativeChild child(layer, static_cast<GtkWidget*>(view->nativeWidget()), false, false);
  const ui::NativePlacement shown{true, {0, 0, 100, 100}, 1, Rect{0, 0, 120, 120}, false};
  // A copy that differs in two things, the frame shrunk to one by one and an opacity of 0.001.
  ui::NativePlacement speck = shown;
  speck.frame = {10, 10, 1, 1};
  speck.opacity = 0.001;
  child.place(shown);
  view->load(server.url("/speck.html"));
  ASSERT_TRUE(waitFor([&] { return finished(); }));
  // The evaluation itself returns at once; the answer comes through the channel after a 20 ms
  // timer. Matching on n keeps a late answer to an earlier question from passing for this one.
  auto ask = [&](int n) {
    view->evaluate("ask(" + std::to_string(n) + ")");
    return waitFor([&] { return !answers.empty() && answers.back()["n"] == n; });
  };
  // Shown, it draws: its frames go on.
  ASSERT_TRUE(ask(1));
  // Asks again until the frame count has passed that of the first answer, since a new frame may
  // not yet be drawn at the second question.
  ASSERT_TRUE(waitFor([&] { return ask(2) && answers.back()["frames"] > answers[0]["frames"]; }));
  EXPECT_EQ(answers.back()["hidden"], false);

  // Faded to a speck: hidden to the page, no frame drawn, yet its timer and
  // channel still answer.
  child.place(speck);
  // A fresh number per question, so each answer judged below was given after the change of
  // placement.
  int n = 3;
  ASSERT_TRUE(waitFor([&] { return ask(n++) && answers.back()["hidden"] == true; }));
  const json still = answers.back()["frames"];
  // At 60 frames a second this pause would add about 18 frames if the page still drew.
  queue.runUntil([] { return false; }, Seconds(0.3));
  ASSERT_TRUE(ask(100));
  // The count must be exactly the same, while the arrival of answer 100 shows that timers and the
  // channel still work.
  EXPECT_EQ(answers.back()["frames"], still);
  EXPECT_EQ(answers.back()["hidden"], true);

  // Shown again, it draws again.
  child.place(shown);
  ASSERT_TRUE(waitFor([&] { return ask(n++) && answers.back()["hidden"] == false && answers.back()["frames"] > still; }));
}

TEST_F(WebKitWebViewTest, FocusGivesThePageTheKeys) {
  page("/focus.html", "<!doctype html><input id=i>");
  auto view = makeView();
  view->focus();  // in no window: nothing
  auto* widget = static_cast<GtkWidget*>(view->nativeWidget());
  EXPECT_FALSE(gtk_widget_has_focus(widget));

  // A second window to take the keyboard focus away, so that focus() has something to win back.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show_all(other);
  windows.push_back(other);
  show(*view);
  view->load(server.url("/focus.html"));
  ASSERT_TRUE(waitFor([&] { return finished(); }));
  // Asks the page itself, not GTK, since the page's own idea of focus is what is tested. The
  // result is JSON, so a true value reads as the text "true".
  auto pageHasFocus = [&] {
    std::optional<std::string> r;
    view->evaluate("document.hasFocus()", [&](const ScriptResult& res) { r = res.json; });
    EXPECT_TRUE(waitFor([&] { return r.has_value(); }));
    return r == "true";
  };
  gtk_window_present(GTK_WINDOW(other));
  queue.runUntil([] { return false; }, Seconds{0.3});
  EXPECT_FALSE(pageHasFocus());

  view->focus();
  bool focused = false;
  // Focus comes through the window system some time after the call, so the page is asked up to 100
  // times. The pauses of 0.05 seconds add up to about five seconds at most.
  for (int i = 0; i < 100 && !focused; ++i) {
    focused = pageHasFocus();
    if (!focused) queue.runUntil([] { return false; }, Seconds{0.05});
  }
  EXPECT_TRUE(focused);
  // The engine's inner widget must hold the focus, not the container that was put in the window.
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(view->engineView())));
}

// Media requests: who asks, and what the answer does in the page.
class WebKitMediaTest : public WebKitWebViewTest {
 protected:
  // The result goes to the parent window if there is one, else to the page's own, so the same
  // script works as a main page and inside a frame. A grant reports the number of tracks: 1 for
  // the camera, 2 with the microphone.
  static constexpr const char* kAsk = R"(<!doctype html><script>
    const post = (v) => (window.parent === window ? window : window.parent).postMessage(v, "*");
    navigator.mediaDevices.getUserMedia({video: true, audio: %AUDIO%})
      .then((s) => post("granted:" + s.getTracks().length), (e) => post("refused:" + e.name));
  </script>)";
  static std::string ask(bool audio) {
    std::string s = kAsk;
    // 7 is the length of the placeholder; both must change together.
    s.replace(s.find("%AUDIO%"), 7, audio ? "true" : "false");
    return s;
  }
  // The main page relays what it and its frames report.
  static constexpr const char* kRelay = R"(<script>
    window.addEventListener("message", (e) => window.webkit.messageHandlers.vey.postMessage(String(e.data)));
  </script>)";

  // Uses the engine's mock devices, so no real camera or microphone is needed. Views made here
  // append to the same outcomes, so a test that loads more than once clears the list first.
  std::unique_ptr<brim::WebKitWebView> mediaView() {
    auto v = makeView({.mediaCapture = true, .mockCaptureDevices = true});
    v->addMessageChannel("vey", [this](const std::string& b) { outcomes.push_back(json::parse(b)); });
    show(*v);
    return v;
  }
  std::vector<std::string> outcomes;
};

TEST_F(WebKitMediaTest, ARequestFromThePageItselfNamesItsOriginAndTheAnswerReachesThePage) {
  struct Case {
    const char* name;
    bool audio;
    MediaDecision decision;
    const char* outcome;
  };
  const Case cases[] = {
      {"camera granted", false, MediaDecision::grant, "granted:1"},
      {"camera and microphone granted", true, MediaDecision::grant, "granted:2"},
      {"camera denied", false, MediaDecision::deny, "refused:NotAllowedError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    outcomes.clear();
    // Each case has a page of its own: "/media-vg.html", "/media-avg.html" and "/media-vd.html".
    std::string path = std::string("/media-") + (c.audio ? "av" : "v") + (c.decision == MediaDecision::grant ? "g" : "d") + ".html";
    // The relay goes first, so its listener is in place before the request can report anything.
    page(path, std::string(kRelay) + ask(c.audio));
    auto view = mediaView();
    std::vector<MediaPermissionRequest> asked;
    view->onMediaPermission = [&](const MediaPermissionRequest& r, MediaPermissionAnswer a) {
      asked.push_back(r);
      a(c.decision);
    };
    view->load(server.url(path));
    ASSERT_TRUE(waitFor([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes[0], c.outcome);
    // Camera and microphone together must come as one request with both kinds set, not as two.
    ASSERT_EQ(asked.size(), 1u);
    auto origin = WebOrigin::of(server.url("/"));
    EXPECT_EQ(asked[0].mainOrigin, origin);
    EXPECT_EQ(asked[0].frameOrigin, origin);
    EXPECT_EQ(asked[0].kinds, (MediaKinds{.camera = true, .microphone = c.audio}));
  }
}

TEST_F(WebKitMediaTest, ARequestFromAFrameOfAnotherOriginHasNoKnownOrigin) {
  // A second server listens on another port, and the port is part of an origin, so its pages are
  // foreign to the main page.
  TestHttpServer other;
  other.reply("GET", "/frame.html", {.headers = {{"Content-Type", "text/html"}}, .body = ask(false)});
  // The allow attribute passes the camera on to the frame. Without it the browser's permissions
  // policy would refuse a foreign frame before the view is asked.
  page("/host.html", std::string(kRelay) + "<iframe allow=\"camera\" src=\"" + other.url("/frame.html") + "\"></iframe>");
  auto view = mediaView();
  std::vector<MediaPermissionRequest> asked;
  view->onMediaPermission = [&](const MediaPermissionRequest& r, MediaPermissionAnswer a) {
    asked.push_back(r);
    a(MediaDecision::deny);
  };
  view->load(server.url("/host.html"));
  ASSERT_TRUE(waitFor([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes[0], "refused:NotAllowedError");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].mainOrigin, WebOrigin::of(server.url("/")));
  // The main page's origin is still reported. The asker's is left empty instead of being given as
  // the main page's, so a handler cannot mistake one for the other.
  EXPECT_EQ(asked[0].frameOrigin, std::nullopt);
}

TEST_F(WebKitMediaTest, TheAskerIsKnownOnlyWhileEveryFrameSharesTheMainOrigin) {
  TestHttpServer other;
  other.reply("GET", "/ad.html", {.headers = {{"Content-Type", "text/html"}}, .body = "<p>ad"});
  page("/blank.html", "<!doctype html><iframe src=\"/blank2.html\"></iframe>");
  page("/blank2.html", "<!doctype html><p>inner");
  struct Case {
    const char* name;
    std::string frames;
    bool known;
  };
  // In these cases the main page itself asks. What varies is its frames: one filled by srcdoc
  // takes the origin of its parent, while sandbox without further permissions gives it an origin
  // of its own, unlike any other.
  const Case cases[] = {
      {"no frame", "", true},
      {"same-origin frames, nested", "<iframe src=\"/blank.html\"></iframe><iframe srcdoc=\"hi\"></iframe>", true},
      {"a sandboxed frame", "<iframe sandbox srcdoc=\"hi\"></iframe>", false},
      {"a frame of another origin that does not ask", "<iframe src=\"" + other.url("/ad.html") + "\"></iframe>", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/frames-" + std::to_string(n++) + ".html";
    // Ask once the frames are in.
    page(path, std::string(kRelay) + c.frames + "<script>window.onload = () => {" +
                   "navigator.mediaDevices.getUserMedia({audio: true}).then(() => post('granted'), (e) => post('refused'));" +
                   "}; const post = (v) => window.postMessage(v, '*');</script>");
    outcomes.clear();
    auto view = mediaView();
    std::vector<MediaPermissionRequest> asked;
    view->onMediaPermission = [&](const MediaPermissionRequest& r, MediaPermissionAnswer a) {
      asked.push_back(r);
      a(MediaDecision::grant);
    };
    view->load(server.url(path));
    ASSERT_TRUE(waitFor([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes[0], "granted");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kinds, MediaKinds{.microphone = true});
    EXPECT_EQ(asked[0].mainOrigin, WebOrigin::of(server.url("/")));
    // A single frame of another origin is enough to leave the asker unknown, even though that
    // frame asked for nothing. The grant still reaches the page, as the outcome above shows.
    EXPECT_EQ(asked[0].frameOrigin, c.known ? WebOrigin::of(server.url("/")) : std::nullopt);
  }
}

TEST_F(WebKitMediaTest, WithoutAHandlerOrAnAnswerTheRequestIsRefused) {
  page("/none.html", std::string(kRelay) + ask(false));
  auto view = mediaView();
  view->load(server.url("/none.html"));
  ASSERT_TRUE(waitFor([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes[0], "refused:NotAllowedError");

  outcomes.clear();
  int asked = 0;
  // The handler returns without calling or keeping the answer. Letting go of it must count as a
  // refusal, or the page's promise would stay open.
  view->onMediaPermission = [&](const MediaPermissionRequest&, MediaPermissionAnswer) { ++asked; };  // dropped
  // The same view loads the page a second time. The outcomes were cleared before, as the first
  // refusal would otherwise end the wait at once.
  view->load(server.url("/none.html"));
  ASSERT_TRUE(waitFor([&] { return !outcomes.empty(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(outcomes[0], "refused:NotAllowedError");
}

}  // namespace

#include "files/DropBridge.h"

#include "base/ManualQueue.h"
#include "platform/Reachability.h"

#include <gtest/gtest.h>

#include <functional>

namespace brim {
namespace {

using Kind = DropBridge::Phase::Kind;

TEST(DropBridge, LoadsItsHiddenPageAndBecomesIdleOnReady) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWebViewFactory views;
  DropBridge bridge(views, "https://drop.example.org");
  FakeWebView& page = *views.made.at(0);
  bridge.start();
  bridge.start();
  EXPECT_EQ(page.loads, (std::vector<std::string>{"https://drop.example.org/brimlet-bridge.html"})) << "started once";
  EXPECT_TRUE(page.config.mediaPlaysWithoutUserAction);
  EXPECT_FALSE(page.config.mediaCapture);
  EXPECT_EQ(bridge.phase->kind, Kind::loading);
  EXPECT_FALSE(page.post("veyCast", R"({"type":"ready"})"));  // its own channel only
  EXPECT_TRUE(page.post("vey", R"({"type":"ready"})"));
  queue.runPending();
  EXPECT_EQ(bridge.phase->kind, Kind::idle);
}

// No web process holds the page until the drop tab opens or a transfer is
// asked for; whatever was asked runs once the page is ready.
TEST(DropBridge, ThePageWaitsForTheFirstDropDemand) {
  struct Case {
    const char* name;
    std::function<void(DropBridge&)> demand;
    Kind phase;  // once the page is ready
    std::vector<std::string> scripts;
  };
  const Case cases[] = {
      {"the drop tab opens", [](DropBridge& b) { b.start(); }, Kind::idle, {}},
      {"a code is typed", [](DropBridge& b) { b.receive("AB12CD"); }, Kind::waiting, {R"(veyBridge.receive("AB12CD"))"}},
      {"a file that is gone is sent", [](DropBridge& b) { b.send("file:///nonexistent/a.txt", "AB12CD"); }, Kind::failed, {}},
      {"the panel resets", [](DropBridge& b) { b.reset(); }, Kind::idle, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    ScopedMainQueue scope{queue};
    FakeWebViewFactory views;
    DropBridge bridge(views, "https://drop.example.org");
    FakeWebView& page = *views.made.at(0);
    queue.advance(Seconds(3600));
    EXPECT_TRUE(page.loads.empty());
    EXPECT_EQ(bridge.phase->kind, Kind::loading);

    c.demand(bridge);
    EXPECT_EQ(page.loads, (std::vector<std::string>{"https://drop.example.org/brimlet-bridge.html"}));
    queue.runPending();
    EXPECT_TRUE(page.post("vey", R"({"type":"ready"})"));
    queue.runPending();
    EXPECT_EQ(bridge.phase->kind, c.phase);
    EXPECT_EQ(page.scripts(), c.scripts);
    bridge.start();
    EXPECT_EQ(page.loads.size(), 1u);
  }
}

// The drop tab was opened and its page said ready; then the tab left.
struct RestingDrop {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWebViewFactory views;
  DropBridge bridge{views, "https://drop.example.org"};
  FakeWebView& page = *views.made.at(0);

  RestingDrop() {
    bridge.setOnScreen(true);
    bridge.start();
    ready();
  }
  void ready() {
    EXPECT_TRUE(page.post("vey", R"({"type":"ready"})"));
    queue.runPending();
  }
};

TEST(DropBridge, AnIdlePageRestsOnceItsTabHasLeftAndIsReadyAgainWhenItComesBack) {
  RestingDrop d;
  ASSERT_EQ(d.bridge.phase->kind, Kind::idle);
  d.bridge.setOnScreen(false);
  d.queue.advance(DropBridge::kRestAfter - Seconds(0.1));
  EXPECT_EQ(d.page.unloads, 0);
  d.queue.advance(Seconds(0.1));
  EXPECT_EQ(d.page.unloads, 1);
  EXPECT_EQ(d.bridge.phase->kind, Kind::idle) << "the tab shows what it showed";
  d.bridge.setOnScreen(false);
  d.queue.advance(DropBridge::kRestAfter * 100);
  EXPECT_EQ(d.page.unloads, 1) << "ended once";
  EXPECT_EQ(d.page.loads.size(), 1u) << "a rested page stays unloaded";

  // The tab comes back: the page loads again and its ready is heard.
  d.bridge.setOnScreen(true);
  d.bridge.start();
  EXPECT_EQ(d.page.loads.size(), 2u);
  d.ready();
  d.bridge.receive("AB12CD");
  EXPECT_EQ(d.page.scripts(), (std::vector<std::string>{R"(veyBridge.receive("AB12CD"))"}));
  d.queue.advance(DropBridge::kRestAfter * 10);
  EXPECT_EQ(d.page.unloads, 1) << "on screen, it runs on";
}

TEST(DropBridge, WhatKeepsTheDropPageRunning) {
  struct Case {
    const char* name;
    std::function<void(RestingDrop&)> during;  // while the tab is away, before the wait is over
    int unloads;                               // long after
  };
  const Case cases[] = {
      {"nothing", [](RestingDrop&) {}, 1},
      {"the tab comes back", [](RestingDrop& d) { d.bridge.setOnScreen(true); }, 0},
      {"the tab comes back and leaves again", [](RestingDrop& d) { d.bridge.setOnScreen(true); d.bridge.setOnScreen(false); }, 1},
      {"a file is awaited", [](RestingDrop& d) { d.bridge.receive("AB12CD"); }, 0},
      {"the other device connects",
       [](RestingDrop& d) { d.page.post("vey", R"({"type":"status","phase":"connecting"})"); }, 0},
      {"a file is on its way", [](RestingDrop& d) { d.page.post("vey", R"({"type":"progress","p":0.5})"); }, 0},
      {"the file went", [](RestingDrop& d) {
         d.page.post("vey", R"({"type":"progress","p":0.5})");
         d.page.post("vey", R"({"type":"status","phase":"sent"})");
       }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestingDrop d;
    d.bridge.setOnScreen(false);
    d.queue.advance(DropBridge::kRestAfter / 2);
    c.during(d);
    d.queue.advance(DropBridge::kRestAfter * 10);
    EXPECT_EQ(d.page.unloads, c.unloads);
  }
}

TEST(DropBridge, PhasesCompareTheirPayloads) {
  using P = DropBridge::Phase;
  EXPECT_EQ(P::transferring(0.5), P::transferring(0.5));
  EXPECT_NE(P::transferring(0.5), P::transferring(0.25));
  EXPECT_EQ(P::done("Reçu ✓"), P::done("Reçu ✓"));
  EXPECT_NE(P::done("Reçu ✓"), P::done("Envoyé ✓"));
  EXPECT_EQ(P::of(Kind::idle), P::of(Kind::idle));
  EXPECT_NE(P::of(Kind::idle), P::of(Kind::waiting));
}

TEST(WebPageBridge, QuotesArgumentsAsScriptStrings) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {R"(a"b\c/d)", R"("a\"b\\c\/d")"},
      {"Zoé 🎉", "\"Zoé 🎉\""},
      {"</script>", R"("\u003c\/script>")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(WebPageBridge::js(c.in), c.out);
  }
}

// A broken page is loaded again only once its host can be reached; the waits
// go on doubling meanwhile.
TEST(WebPageBridge, ABrokenPageWhoseHostCannotBeReachedWaitsWithoutLoading) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeReachability reach;
  reach.reachable = false;
  FakeWebViewFactory views;
  views.reach = &reach;
  DropBridge bridge(views, "https://drop.example.org");
  bridge.setOnScreen(true);  // the drop tab is open
  bridge.start();
  FakeWebView& page = *views.made.at(0);
  const std::string url = "https://drop.example.org/brimlet-bridge.html";
  ASSERT_EQ(page.loads.size(), 1u);  // the first load needs no asking
  page.fail("Error resolving");
  queue.advance(Seconds(4.9));
  EXPECT_TRUE(reach.asked.empty());
  queue.advance(Seconds(0.1));
  EXPECT_EQ(reach.asked, std::vector<std::string>{url});
  EXPECT_EQ(page.loads.size(), 1u);
  // Asked again after 10 s, then 20: never loaded while out of reach.
  queue.advance(Seconds(9.9));
  EXPECT_EQ(reach.asked.size(), 1u);
  queue.advance(Seconds(0.1));
  EXPECT_EQ(reach.asked.size(), 2u);
  EXPECT_EQ(page.loads.size(), 1u);
  reach.reachable = true;
  queue.advance(Seconds(19.9));
  EXPECT_EQ(page.loads.size(), 1u);
  queue.advance(Seconds(0.1));
  EXPECT_EQ(reach.asked.size(), 3u);
  EXPECT_EQ(page.loads, (std::vector<std::string>{url, url}));
  // The page works: its next break starts from 5 s again.
  EXPECT_TRUE(page.post("vey", R"({"type":"ready"})"));
  queue.runPending();
  page.endProcess();
  queue.advance(Seconds(5));
  EXPECT_EQ(reach.asked.size(), 4u);
  EXPECT_EQ(page.loads.size(), 3u);
}

// A load of its own (the user's reset) while a retry asks: the answer that
// comes after decides nothing, so the page loads once.
TEST(WebPageBridge, ALoadWhileARetryAsksIsTheOnlyLoad) {
  for (bool reachable : {false, true}) {
    SCOPED_TRACE(reachable);
    ManualQueue queue;
    ScopedMainQueue scope{queue};
    FakeReachability reach;
    reach.reachable = reachable;
    reach.holding = true;
    FakeWebViewFactory views;
    views.reach = &reach;
    DropBridge bridge(views, "https://drop.example.org");
    bridge.setOnScreen(true);  // the drop tab is open
    bridge.start();
    FakeWebView& page = *views.made.at(0);
    page.fail("Error resolving");
    queue.advance(Seconds(5));
    ASSERT_EQ(reach.asked.size(), 1u);
    bridge.reset();
    reach.answer();  // the answer comes after
    queue.runPending();
    EXPECT_EQ(page.loads.size(), 2u);
    reach.holding = false;
    // That load fails in turn: one wait of 10 s, one question, as before.
    page.fail("Error resolving");
    queue.advance(Seconds(9.9));
    EXPECT_EQ(reach.asked.size(), 1u);
    EXPECT_EQ(page.loads.size(), 2u);
    queue.advance(Seconds(0.1));
    EXPECT_EQ(reach.asked.size(), 2u);
    EXPECT_EQ(page.loads.size(), reachable ? 3u : 2u);
  }
}

// Without a way to ask, a broken page simply loads again.
TEST(WebPageBridge, WithoutReachabilityABrokenPageLoadsAgain) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWebViewFactory views;
  DropBridge bridge(views, "https://drop.example.org");
  bridge.setOnScreen(true);  // the drop tab is open
  bridge.start();
  FakeWebView& page = *views.made.at(0);
  page.fail("Error resolving");
  queue.advance(Seconds(5));
  EXPECT_EQ(page.loads.size(), 2u);
}

}  // namespace
}  // namespace brim

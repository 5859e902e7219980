/*
 * Exercises CastBridge, which drives a web page that broadcasts this screen or watches another.
 * Commands leave as scripts evaluated in a FakeWebView, and the page answers with JSON posted to
 * "veyCast", which ends up in phase, code, errorText and activity. A command passes several gates:
 * the page must be loaded and ready, must have WebRTC and, for a broadcast, must hold the focus.
 * Time is a ManualQueue, so limits are stepped with advance(), and many results show one queue
 * turn after their cause. Table tests clear views.made and build a fresh bridge, so cases share no
 * page.
 */
#include "party/CastBridge.h"

#include "base/Format.h"
#include "base/ManualQueue.h"
#include "platform/Permissions.h"

#include <gtest/gtest.h>

#include <ctime>

namespace brim {
namespace {

using Phase = CastBridge::Phase;

struct CastBridgeTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWebViewFactory views;
  FakePermissions permissions;
  CastBridge bridge{views, "https://cast.example.org", permissions};
  // The bridge creates its web view in its constructor, so this member must come after it. The
  // reference goes on working after a test clears views.made, and some tests use it that way.
  FakeWebView& page = *views.made.at(0);

  // The cast tab has been opened: the page loads.
  CastBridgeTest() {
    bridge.setOnScreen(true);
    bridge.start();
  }

  // Runs the queue because the bridge publishes what a message changed in a later turn. A failed
  // ASSERT leaves this helper, not the test that called it.
  void post(const std::string& json) {
    ASSERT_TRUE(page.post("veyCast", json));
    queue.runPending();
  }
  void ready() { post(R"({"type":"ready"})"); }
  // The page answers the WebRTC question still open (there is at most one).
  void answerGate(bool has) {
    // Goes by index because completing an answer may append the next evaluation, for example the
    // focus probe, to the same vector while the loop runs. Iterators would not survive that.
    for (std::size_t i = 0; i < page.evaluated.size(); ++i)
      if (page.evaluated[i].script == CastBridge::kWebRTCProbe && page.evaluated[i].completion)
        page.complete(i, {true, has ? "true" : "false", ""});
  }
  // What the page was told, without the WebRTC questions.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (auto& s : page.scripts())
      if (s != CastBridge::kWebRTCProbe) out.push_back(s);
    return out;
  }
  int gateQuestions() const {
    int n = 0;
    for (auto& s : page.scripts()) n += s == CastBridge::kWebRTCProbe;
    return n;
  }
  // Answers every open evaluation of that script.
  static void answer(FakeWebView& p, const std::string& script, const std::string& json) {
    // Entries appended during the loop are visited too. The loop still ends when a focus probe is
    // answered with false, because the next probe is sent after a pause of queue time and not from
    // inside the answer.
    for (std::size_t i = 0; i < p.evaluated.size(); ++i)
      if (p.evaluated[i].script == script && p.evaluated[i].completion) p.complete(i, {true, json, ""});
  }
  // The user starts a broadcast on a ready page that has WebRTC and gets the
  // focus at once: the page is told to start.
  void tellToHost(CastBridge& b, FakeWebView& p) {
    b.host();
    answer(p, CastBridge::kWebRTCProbe, "true");
    answer(p, CastBridge::kFocusProbe, "true");
    queue.runPending();
  }
  static int count(const FakeWebView& p, const std::string& script) {
    int n = 0;
    for (auto& s : p.scripts()) n += s == script;
    return n;
  }
  static constexpr MediaKinds kScreen{.display = true};
  // The requesting frame and the top page have the same origin here, which is the one combination
  // the bridge may grant.
  static MediaPermissionRequest fromThePage(MediaKinds kinds) {
    return {WebOrigin::of("https://cast.example.org"), WebOrigin::of("https://cast.example.org"), kinds};
  }
};

TEST_F(CastBridgeTest, LoadsItsPageOnceStartedWithVideoAllowedToPlay) {
  ASSERT_EQ(views.made.size(), 1u);
  EXPECT_EQ(page.loads, (std::vector<std::string>{"https://cast.example.org/brimlet-cast-bridge.html"}));
  EXPECT_TRUE(page.config.mediaPlaysWithoutUserAction);
  EXPECT_TRUE(page.config.mediaCapture);
  // The queue has not been run yet: start() publishes loading at once, whereas the phase that
  // join() sets follows one turn later.
  EXPECT_EQ(*bridge.phase, Phase::loading);
  EXPECT_EQ(&bridge.webView(), &page);
  bridge.start();
  EXPECT_EQ(page.loads.size(), 1u) << "started once";
}

TEST_F(CastBridgeTest, ThePageWaitsForTheFirstCastDemand) {
  struct Case {
    const char* name;
    std::function<void(CastBridge&)> demand;
    Phase phase;  // once the queue has turned
  };
  const Case cases[] = {
      {"the cast tab opens", [](CastBridge& b) { b.start(); }, Phase::loading},
      {"a broadcast starts", [](CastBridge& b) { b.host(); }, Phase::waiting},
      {"an invitation is accepted", [](CastBridge& b) { b.join("ABC123"); }, Phase::connecting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    // Building a bridge creates the view but must not load it. The queue is run below to show that
    // no load has been posted for later either.
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    queue.runPending();
    EXPECT_TRUE(p.loads.empty());
    EXPECT_EQ(*fresh.phase, Phase::idle);
    // Stopping a cast that never started loads nothing and tells the page nothing.
    fresh.stop();
    queue.runPending();
    EXPECT_TRUE(p.loads.empty());
    EXPECT_TRUE(p.scripts().empty());
    EXPECT_EQ(*fresh.phase, Phase::idle);

    c.demand(fresh);
    // Checked before the queue turns: the load is part of the demand itself, and just the phase
    // comes later.
    EXPECT_EQ(p.loads, (std::vector<std::string>{"https://cast.example.org/brimlet-cast-bridge.html"}));
    queue.runPending();
    EXPECT_EQ(*fresh.phase, c.phase);
    p.post("veyCast", R"({"type":"ready"})");
    queue.runPending();
    // Ready ends the loading phase but not an operation's own: after start() the phase becomes
    // idle, after host() it stays waiting and after join() connecting.
    EXPECT_EQ(*fresh.phase, c.phase == Phase::loading ? Phase::idle : c.phase);
    fresh.start();
    EXPECT_EQ(p.loads.size(), 1u) << "a started page is not loaded again";
  }
}

TEST_F(CastBridgeTest, OnlyTheLastCommandBeforeReadyRunsOnce) {
  // One slot holds the command that waits for the page, so "BBB" replaces "AAA" instead of
  // queueing behind it.
  bridge.join("AAA");
  bridge.join("BBB");
  queue.runPending();
  EXPECT_TRUE(page.scripts().empty());
  EXPECT_EQ(*bridge.phase, Phase::connecting);
  ready();
  answerGate(true);
  EXPECT_EQ(calls(), (std::vector<std::string>{R"(veyCast.join("BBB"))"}));
  // A phase set by an operation survives the page's ready.
  EXPECT_EQ(*bridge.phase, Phase::connecting);
  ready();  // a second ready without reload runs nothing
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(CastBridgeTest, ReadyTurnsLoadingIntoIdleAndCommandsThenRunAtOnce) {
  ready();
  EXPECT_EQ(*bridge.phase, Phase::idle);
  // The code is placed inside a script as a quoted string. Its quote and backslash must be
  // escaped, or the text would end the string and the rest would run as script.
  bridge.join(R"(a"b\c)");
  EXPECT_TRUE(calls().empty()) << "the page is asked about WebRTC first";
  answerGate(true);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0], R"(veyCast.join("a\"b\\c"))");
  // The phase follows one turn of the queue later.
  EXPECT_EQ(*bridge.phase, Phase::idle);
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::connecting);
}

TEST_F(CastBridgeTest, PageMessages) {
  // A row that ends in idle with no code and no error is a message that changed nothing, or a
  // plain idle status. The code has to be a JSON string of six characters from its alphabet:
  // "ÉCRAN1" and the one with a NUL have six characters too, but not permitted ones. A status
  // cannot set the error phase; that takes a message of type "error".
  struct Case {
    const char* json;
    Phase phase;
    std::string code;
    // An error without a text becomes "erreur". A text that starts with lowercase "capture" is
    // replaced by the refusal text, with the detail in brackets or, failing that, the text itself.
    // "Capture failed" with a capital is shown as it came.
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {R"({"type":"code","code":"482913"})", Phase::waiting, "482913", std::nullopt},
      {R"({"type":"code","code":482913})", Phase::idle, "", std::nullopt},
      {R"({"type":"code","code":"K4T9Q2"})", Phase::waiting, "K4T9Q2", std::nullopt},
      // Not six characters of the code alphabet: not a code.
      {R"({"type":"code","code":"k4t9q2"})", Phase::idle, "", std::nullopt},
      {R"({"type":"code","code":"48291"})", Phase::idle, "", std::nullopt},
      {R"({"type":"code","code":"4829134"})", Phase::idle, "", std::nullopt},
      {R"({"type":"code","code":""})", Phase::idle, "", std::nullopt},
      {R"({"type":"code","code":"4829 3"})", Phase::idle, "", std::nullopt},
      {R"({"type":"code","code":"ÉCRAN1"})", Phase::idle, "", std::nullopt},
      {R"({"type":"code","code":"48291\u0000"})", Phase::idle, "", std::nullopt},
      {R"({"type":"status","phase":"live"})", Phase::live, "", std::nullopt},
      {R"({"type":"status","phase":"connected"})", Phase::connected, "", std::nullopt},
      {R"({"type":"status","phase":"reconnecting"})", Phase::reconnecting, "", std::nullopt},
      {R"({"type":"status","phase":"idle"})", Phase::idle, "", std::nullopt},
      {R"({"type":"status","phase":"error"})", Phase::idle, "", std::nullopt},
      {R"({"type":"status"})", Phase::idle, "", std::nullopt},
      {R"({"type":"error"})", Phase::error, "", "erreur"},
      {R"({"type":"error","msg":"réseau coupé"})", Phase::error, "", "réseau coupé"},
      {R"({"type":"error","msg":"capture failed","detail":"NotAllowedError"})", Phase::error, "",
       "Capture refusée (NotAllowedError)"},
      {R"({"type":"error","msg":"capture failed"})", Phase::error, "", "Capture refusée (capture failed)"},
      {R"({"type":"error","msg":"Capture failed"})", Phase::error, "", "Capture failed"},
      {R"("ready")", Phase::idle, "", std::nullopt},
      {R"({"kind":"code","code":"1"})", Phase::idle, "", std::nullopt},
      {R"({"type":7})", Phase::idle, "", std::nullopt},
      {R"({"type":"dance"})", Phase::idle, "", std::nullopt},
      {R"(not json)", Phase::idle, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.start();
    p.post("veyCast", R"({"type":"ready"})");
    // Both messages are posted before the queue turns, so the case also relies on them being
    // handled in the order they were sent.
    p.post("veyCast", c.json);
    queue.runPending();
    EXPECT_EQ(*fresh.phase, c.phase);
    EXPECT_EQ(*fresh.code, c.code);
    EXPECT_EQ(*fresh.errorText, c.error);
  }
}

// The page's error texts are cut to what the broadcast box shows: at most
// kErrorTextLength characters, the last an ellipsis when the text had more.
TEST_F(CastBridgeTest, ThePagesErrorTextsAreCutToTheirBox) {
  const std::size_t n = CastBridge::kErrorTextLength;
  // An "e" with 2000 combining accents is a single character on screen but 4001 bytes long.
  // Counting characters would let it through whole, which is why the test also bounds the bytes.
  std::string marks = "e";
  for (int i = 0; i < 2000; ++i) marks += "\u0301";
  std::string family;
  // One family is four emoji of 4 bytes and three joiners of 3 bytes: 25 bytes for one visible
  // character. A cut at a byte or code point could split it.
  for (int i = 0; i < 200; ++i) family += "👨‍👩‍👧‍👦";
  struct Case {
    const char* name;
    std::string body;  // the message's fields after "type"
    std::string starts;
    // Zero means that the exact count is not checked, just the upper bound. Where it is checked, a
    // cut text has n characters: n + 1 letters become n - 1 letters and the ellipsis.
    std::size_t graphemes;
    bool cut;
  };
  const Case cases[] = {
      {"as long as the box shows", R"("msg":")" + std::string(n, 'w') + "\"", std::string(n, 'w'), n, false},
      {"one more", R"("msg":")" + std::string(n + 1, 'w') + "\"", std::string(n - 1, 'w'), n, true},
      {"ten thousand without a space", R"("msg":")" + std::string(10'000, 'w') + "\"", std::string(n - 1, 'w'), n, true},
      {"accented", R"("msg":")" + [&] { std::string t; for (std::size_t i = 0; i < 500; ++i) t += "é"; return t; }() + "\"",
       "éééé", n, true},
      {"family emoji", R"("msg":")" + family + "\"", "👨‍👩‍👧‍👦", 0, true},
      {"one character of endless marks", R"("msg":")" + marks + "\"", "e\u0301", 0, true},
      {"a capture detail", R"("msg":"capture","detail":")" + std::string(10'000, 'D') + "\"",
       "Capture refusée (DDD", n, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.start();
    p.post("veyCast", R"({"type":"ready"})");
    p.post("veyCast", R"({"type":"error",)" + c.body + "}");
    queue.runPending();
    ASSERT_EQ(*fresh.phase, Phase::error);
    ASSERT_TRUE(*fresh.errorText);
    const std::string& t = **fresh.errorText;
    // rfind() with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(t.rfind(c.starts, 0), 0u) << t.substr(0, 80);
    if (c.graphemes) EXPECT_EQ(graphemeCount(t), c.graphemes);
    EXPECT_LE(graphemeCount(t), n);
    EXPECT_LE(t.size(), n * 8 + 32) << "bytes";
    // The capture text closes a bracket after the detail, so there the ellipsis is the last
    // character but one.
    const std::string tail = std::string("…") + (std::string(c.name) == "a capture detail" ? ")" : "");
    EXPECT_EQ(t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0, c.cut) << t.substr(0, 80);
  }
}

// A message longer than any the page has to say is not read; a code a
// million characters long costs the main thread next to nothing.
TEST_F(CastBridgeTest, AMessageLongerThanTheBoundIsNotRead) {
  ready();
  const std::string head = R"({"type":"error","msg":")", tail = "\"}";
  // Chosen so that head, filler and tail together make exactly kMaxMessageBytes. One more letter
  // is the shortest message that is refused, and the same length without it the longest that is
  // read.
  const std::size_t room = CastBridge::kMaxMessageBytes - head.size() - tail.size();
  post(head + std::string(room + 1, 'w') + tail);
  EXPECT_EQ(*bridge.phase, Phase::idle);
  EXPECT_EQ(*bridge.errorText, std::nullopt);
  post(head + std::string(room, 'w') + tail);
  EXPECT_EQ(*bridge.phase, Phase::error) << "the longest message read";

  timespec t0{}, t1{};
  // This clock counts the processor time of the calling thread, so other work on a busy machine
  // does not push the measurement over the 0.1 s limit.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  post(R"({"type":"code","code":")" + std::string(1'000'000, 'W') + tail);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  EXPECT_LT(double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9, 0.1);
  EXPECT_EQ(*bridge.code, "");
}

TEST_F(CastBridgeTest, CaptureErrorWhereTheScreenCannotBeCapturedSaysWhy) {
  permissions.capture = false;
  ready();
  // The page's detail "x" does not show: when the session cannot capture, that reason takes the
  // place of the page's own words.
  post(R"({"type":"error","msg":"capture failed","detail":"x"})");
  EXPECT_EQ(*bridge.errorText, "Partage d'écran indisponible : il faut une session X11");
}

// Where the session lets nobody capture the screen, "Diffuser" says so at
// once: the page is neither asked for the screen nor given the focus, and
// a watch under way is left alone.
TEST_F(CastBridgeTest, ABroadcastWhereTheScreenCannotBeCapturedSaysSoWithoutAskingThePage) {
  permissions.capture = false;
  ready();
  answerGate(true);
  const std::size_t scripts = page.scripts().size();
  bridge.host();
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::error);
  EXPECT_EQ(*bridge.errorText, "Partage d'écran indisponible : il faut une session X11");
  EXPECT_EQ(*bridge.activity, CastBridge::Activity::broadcast);
  EXPECT_EQ(page.scripts().size(), scripts) << "the page was asked something";
  EXPECT_EQ(page.focusRequests, 0);

  // Watching needs no capture, so join() works in the same session and gives the second host() a
  // live watch that it must not disturb.
  bridge.join("K4T9Q1");
  queue.runPending();
  post(R"({"type":"status","phase":"live"})");
  ASSERT_EQ(*bridge.phase, Phase::live);
  bridge.host();
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::live);
  EXPECT_EQ(*bridge.activity, CastBridge::Activity::watch);
  EXPECT_EQ(count(page, "veyCast.host()"), 0);
}

TEST_F(CastBridgeTest, StopTellsThePageClearsAndReloadsKeepingThePendingCommand) {
  ready();
  // Sets a code and then an error text, so that the stop has both to clear.
  post(R"({"type":"code","code":"111111"})");
  post(R"({"type":"error","msg":"oups"})");
  // The stop script is sent to the page before the reload is asked for. The load count becomes 2
  // because the fixture made the first one.
  bridge.stop();
  EXPECT_EQ(page.scripts().back(), "veyCast.stop()");
  EXPECT_EQ(page.loads.size(), 2u);
  EXPECT_EQ(*bridge.code, "111111");  // cleared one turn later
  queue.runPending();
  EXPECT_EQ(*bridge.code, "");
  EXPECT_EQ(*bridge.errorText, std::nullopt);
  EXPECT_EQ(*bridge.phase, Phase::idle);

  // Not ready after the reload: a command waits for the reloaded page.
  bridge.join("222222");
  std::size_t before = page.scripts().size();
  queue.runPending();
  EXPECT_EQ(page.scripts().size(), before);
  ready();
  answerGate(true);
  EXPECT_EQ(gateQuestions(), 1) << "asked once per load";
  EXPECT_EQ(page.scripts().back(), R"(veyCast.join("222222"))");
  EXPECT_EQ(*bridge.phase, Phase::connecting);
}

TEST_F(CastBridgeTest, HostProbesFocusUntilThePageHasItThenStarts) {
  ready();
  post(R"({"type":"error","msg":"x"})");
  bridge.host();
  EXPECT_EQ(*bridge.errorText, std::nullopt);  // at once
  ASSERT_EQ(page.evaluated.size(), 1u);
  EXPECT_EQ(page.evaluated[0].script, CastBridge::kWebRTCProbe);
  // The focus is not asked for until the WebRTC answer is in. Each probe comes with its own focus
  // request, so three probes end with three requests.
  answerGate(true);
  ASSERT_EQ(page.evaluated.size(), 2u);
  EXPECT_EQ(page.evaluated[1].script, CastBridge::kFocusProbe);
  EXPECT_EQ(page.focusRequests, 1);
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::waiting);

  // Entry 0 is the WebRTC question and entry 1 the first focus probe. The next probe follows after
  // 0.05 s: 0.04 s brings nothing, and 0.02 s more brings entry 2.
  page.complete(1, {true, "false", ""});
  queue.advance(Seconds(0.04));
  EXPECT_EQ(page.evaluated.size(), 2u);
  queue.advance(Seconds(0.02));
  ASSERT_EQ(page.evaluated.size(), 3u);
  page.complete(2, {false, "", "ReferenceError"});  // a failed probe counts as not focused
  queue.advance(Seconds(0.05));
  ASSERT_EQ(page.evaluated.size(), 4u);
  page.complete(3, {true, "true", ""});
  EXPECT_EQ(page.scripts().back(), "veyCast.host()");
  EXPECT_EQ(page.focusRequests, 3);
}

TEST_F(CastBridgeTest, HostStartsAnywayAfterSixtyOneProbes) {
  ready();
  bridge.host();
  answerGate(true);
  // Probes fill entries 1 to 61 after the WebRTC question at 0, so before round i there are i + 2
  // entries. After the last refusal the start script follows without focus: 1 + 61 + 1 = 63.
  for (std::size_t i = 0; i < 61; ++i) {
    ASSERT_EQ(page.evaluated.size(), i + 2);
    page.complete(i + 1, {true, "false", ""});
    queue.advance(CastBridge::kFocusPause);
  }
  EXPECT_EQ(page.evaluated.size(), 63u);
  EXPECT_EQ(page.scripts().back(), "veyCast.host()");
}

// A failed evaluation is treated like a plain "false". The answer is kept for the load, so the
// later join() ends in the same error without a second question and without a word to the page.
TEST_F(CastBridgeTest, APageWithoutWebRTCIsToldNothingAndTheTextShows) {
  struct Case {
    const char* name;
    ScriptResult answer;
  };
  const Case cases[] = {
      {"undefined", {true, "false", ""}},
      {"the question failed", {false, "", "ReferenceError"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.start();
    p.post("veyCast", R"({"type":"ready"})");
    queue.runPending();
    fresh.host();
    p.complete(0, c.answer);
    queue.runPending();
    EXPECT_EQ(*fresh.phase, Phase::error);
    EXPECT_EQ(*fresh.errorText, std::optional<std::string>(CastBridge::kNoWebRTC));
    fresh.join("ABCDEF");
    queue.runPending();
    EXPECT_EQ(*fresh.phase, Phase::error) << "the answer holds for the load";
    EXPECT_EQ(p.scripts(), (std::vector<std::string>{CastBridge::kWebRTCProbe}));
  }
}

TEST_F(CastBridgeTest, WatchingIsAnIncomingCastThatIsNotOurOwn) {
  ready();
  EXPECT_FALSE(bridge.castWatching());
  // No join() came before this, and the page's status alone is enough to count as watching.
  post(R"({"type":"status","phase":"connected"})");
  EXPECT_TRUE(bridge.castWatching());
  post(R"({"type":"status","phase":"live"})");
  EXPECT_TRUE(bridge.castWatching());
  post(R"({"type":"status","phase":"reconnecting"})");
  EXPECT_FALSE(bridge.castWatching());
  // Receiving a code marks the cast as our own broadcast, so the same "live" that counted as
  // watching above no longer does.
  post(R"({"type":"code","code":"123456"})");
  post(R"({"type":"status","phase":"live"})");
  EXPECT_FALSE(bridge.castWatching()) << "our own broadcast";

  // Nor is a broadcast of ours that has no code yet, whatever the page says.
  bridge.stop();
  queue.runPending();
  ready();
  tellToHost(bridge, page);
  post(R"({"type":"status","phase":"live"})");
  ASSERT_EQ(*bridge.code, "");
  EXPECT_FALSE(bridge.castWatching());
}

// Scheme, host and port must all match. Port 443 is the default for https and therefore equal to
// no port, while 8443 and plain http are other origins. A request that adds the microphone to the
// screen is refused as a whole, not cut down to the screen.
TEST_F(CastBridgeTest, OnlyThePageItselfMayCaptureAndOnlyTheScreen) {
  struct Case {
    const char* frame;
    MediaKinds kinds;
    std::optional<MediaDecision> expected;
  };
  const Case cases[] = {
      {"https://cast.example.org", {.display = true}, MediaDecision::grant},
      {"https://cast.example.org:443", {.display = true}, MediaDecision::grant},
      {"https://cast.example.org", {.camera = true}, MediaDecision::deny},
      {"https://cast.example.org", {.microphone = true}, MediaDecision::deny},
      {"https://cast.example.org", {.camera = true, .microphone = true}, MediaDecision::deny},
      {"https://cast.example.org", {.microphone = true, .display = true}, MediaDecision::deny},
      {"https://cast.example.org:8443", {.display = true}, MediaDecision::deny},
      {"http://cast.example.org", {.display = true}, MediaDecision::deny},
      {"https://evil.example.org", {.display = true}, MediaDecision::deny},
  };
  ready();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.frame) + (c.kinds.camera ? " camera" : "") + (c.kinds.microphone ? " mic" : "") +
                 (c.kinds.display ? " display" : ""));
    // Asked while a broadcast the user started waits for the screen.
    bridge.stop();
    ready();
    tellToHost(bridge, page);
    MediaPermissionRequest r{WebOrigin::of(c.frame), WebOrigin::of("https://cast.example.org"), c.kinds};
    EXPECT_EQ(page.requestMedia(r), c.expected);
  }
}

// The screen goes to the page only for the broadcast the user started:
// one request each time the page is told to start, within the window.
TEST_F(CastBridgeTest, ThePageGetsTheScreenOnceEachTimeTheUserStartsABroadcast) {
  using D = MediaDecision;
  const MediaKinds camera{.camera = true}, microphone{.microphone = true};
  struct Case {
    const char* name;
    std::function<void(CastBridgeTest&, CastBridge&, FakeWebView&)> act;
    // Made one after the other once act has run; expected holds one decision for each, in the same
    // order.
    std::vector<MediaKinds> requests;
    std::vector<std::optional<D>> expected;
  };
  auto told = [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) { t.tellToHost(b, p); };
  const Case cases[] = {
      {"nobody started a broadcast", [](CastBridgeTest&, CastBridge&, FakeWebView&) {}, {kScreen}, {D::deny}},
      {"the broadcast waits for the page's focus",
       [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         b.host();
         answer(p, CastBridge::kWebRTCProbe, "true");
         // The refused focus leaves the broadcast waiting for its next probe, and half a pause is
         // too short for that probe to be sent. The page has not been told to start, so no grant
         // exists yet.
         answer(p, CastBridge::kFocusProbe, "false");
         t.queue.advance(CastBridge::kFocusPause / 2);
       },
       {kScreen}, {D::deny}},
      {"the page was told to start", told, {kScreen, kScreen}, {D::grant, D::deny}},
      {"the camera and the microphone take nothing from the grant", told, {camera, microphone, kScreen},
       {D::deny, D::deny, D::grant}},
      {"just before the window closes",
       [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         t.tellToHost(b, p);
         // The window is open 0.01 s before kGrantWindow and closed at exactly kGrantWindow, as
         // the next case shows.
         t.queue.advance(CastBridge::kGrantWindow - Seconds(0.01));
       },
       {kScreen, kScreen}, {D::grant, D::deny}},
      {"once the window has closed",
       [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         t.tellToHost(b, p);
         t.queue.advance(CastBridge::kGrantWindow);
       },
       {kScreen}, {D::deny}},
      {"the window of the latest act",
       [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         t.tellToHost(b, p);
         // The second start comes one second before the first window would close. The requests are
         // made two windows less 1.01 s after the first start, yet two are granted: each start
         // adds one grant, and the window counts from the latest.
         t.queue.advance(CastBridge::kGrantWindow - Seconds(1));
         t.tellToHost(b, p);
         t.queue.advance(CastBridge::kGrantWindow - Seconds(0.01));
       },
       {kScreen, kScreen, kScreen}, {D::grant, D::grant, D::deny}},
      {"the broadcast was stopped",
       [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         t.tellToHost(b, p);
         b.stop();
         t.queue.runPending();
       },
       {kScreen}, {D::deny}},
      {"the page's process ended",
       [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         t.tellToHost(b, p);
         p.endProcess();
         t.queue.runPending();
       },
       {kScreen}, {D::deny}},
      {"a watch was started", [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         b.join("ABCDEF");
         answer(p, CastBridge::kWebRTCProbe, "true");
         t.queue.runPending();
       },
       {kScreen}, {D::deny}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.setOnScreen(true);
    fresh.start();
    p.post("veyCast", R"({"type":"ready"})");
    queue.runPending();
    c.act(*this, fresh, p);
    std::vector<std::optional<D>> got;
    for (const auto& kinds : c.requests) got.push_back(p.requestMedia(fromThePage(kinds)));
    EXPECT_EQ(got, c.expected);
  }
}

// A broadcast stopped while its focus step runs tells the reloaded page nothing.
TEST_F(CastBridgeTest, AStoppedBroadcastsFocusStepTellsTheNextPageNothing) {
  ready();
  bridge.host();
  answerGate(true);
  page.complete(1, {true, "false", ""});  // not focused yet: it tries again shortly
  bridge.stop();
  // One hundred pauses are more than the 61 probes after which a broadcast starts even without
  // focus, so a step that had survived the stop would have sent its start script by now.
  queue.advance(CastBridge::kFocusPause * 100);
  ready();
  // Also answers a probe that might still be open, so that neither a late answer nor a retry can
  // start the broadcast on the reloaded page.
  answer(page, CastBridge::kFocusProbe, "true");
  queue.advance(CastBridge::kFocusPause * 100);
  EXPECT_EQ(count(page, "veyCast.host()"), 0);
  EXPECT_EQ(page.requestMedia(fromThePage(kScreen)), MediaDecision::deny);
}

// A cast that has not come through within the limit ends in the error
// phase: the page is told to stop and loaded again, and what was waiting
// for it is dropped.
TEST_F(CastBridgeTest, ACastThatDoesNotComeThroughEndsInTheErrorPhaseAtTheLimit) {
  static constexpr Seconds limit = CastBridge::kConnectLimit, moment{0.01};
  struct Case {
    const char* name;
    std::function<void(CastBridgeTest&, CastBridge&, FakeWebView&)> act;  // at 0
    // Queue time that passes after act has returned. Waiting limit - moment must still find the
    // cast alive, and waiting exactly limit must find it ended.
    Seconds wait;
    Phase phase;
    std::optional<std::string> error;
  };
  auto ready = [](FakeWebView& p) { p.post("veyCast", R"({"type":"ready"})"); };
  auto say = [](FakeWebView& p, const char* phase) {
    p.post("veyCast", std::string(R"({"type":"status","phase":")") + phase + "\"}");
  };
  auto watch = [ready](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
    ready(p);
    t.queue.runPending();
    b.join("ABCDEF");
    answer(p, CastBridge::kWebRTCProbe, "true");
  };
  auto broadcast = [ready](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
    ready(p);
    t.queue.runPending();
    t.tellToHost(b, p);
  };
  const Case cases[] = {
      {"a watch still connecting just before the limit", watch, limit - moment, Phase::connecting, std::nullopt},
      {"a watch still connecting at the limit", watch, limit, Phase::error, CastBridge::kWatchFailed},
      {"a watch on a page that never loads", [](CastBridgeTest&, CastBridge& b, FakeWebView&) { b.join("ABCDEF"); },
       limit, Phase::error, CastBridge::kWatchFailed},
      {"a watch that comes through",
       [watch, say](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         watch(t, b, p);
         // "connected" arrives 0.01 s before the limit and ends the countdown for good, as the ten
         // further limits show.
         t.queue.advance(limit - moment);
         say(p, "connected");
       },
       limit * 10, Phase::connected, std::nullopt},
      {"a watch restarted later is timed from then",
       [watch](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         watch(t, b, p);
         // Half a limit passes before the second join(), and the case then waits limit - moment.
         // That is well past the limit counted from the first join(), so the phase can still be
         // connecting just because the second one restarted the countdown.
         t.queue.advance(limit / 2);
         b.join("GHIJKL");
       },
       limit - moment, Phase::connecting, std::nullopt},
      {"a watch that lost its stream and does not get it back",
       [watch, say](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         watch(t, b, p);
         say(p, "live");
         // Being live has no time limit. Losing the stream starts a new countdown, and its end
         // gives the "lost" text instead of "failed" because the watch had come through.
         t.queue.advance(limit * 2);
         say(p, "reconnecting");
       },
       limit, Phase::error, CastBridge::kWatchLost},
      {"a watch that gets its stream back in time",
       [watch, say](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         watch(t, b, p);
         say(p, "live");
         say(p, "reconnecting");
         t.queue.advance(limit - moment);
         say(p, "live");
       },
       limit * 10, Phase::live, std::nullopt},
      {"a watch stopped", [watch](CastBridgeTest& t, CastBridge& b, FakeWebView& p) { watch(t, b, p); b.stop(); },
       limit * 10, Phase::idle, std::nullopt},
      {"a broadcast without its code", broadcast, limit, Phase::error, CastBridge::kBroadcastFailed},
      {"a broadcast whose focus step never ends before the limit",
       [ready](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         ready(p);
         t.queue.runPending();
         // The WebRTC question stays unanswered, so the page is never told to start. The limit
         // counts from host() and not from that script, so the broadcast still ends.
         b.host();
       },
       limit, Phase::error, CastBridge::kBroadcastFailed},
      {"a broadcast that has its code and waits for a watcher",
       [broadcast](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         broadcast(t, b, p);
         // The code ends a broadcast's countdown. After that it may wait for a watcher, or for one
         // that dropped, without a limit.
         p.post("veyCast", R"({"type":"code","code":"482913"})");
       },
       limit * 10, Phase::waiting, std::nullopt},
      {"a broadcast whose watcher drops",
       [broadcast, say](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         broadcast(t, b, p);
         p.post("veyCast", R"({"type":"code","code":"482913"})");
         say(p, "live");
         say(p, "reconnecting");
       },
       limit * 10, Phase::reconnecting, std::nullopt},
      {"a watch the page reports failed",
       [watch](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         watch(t, b, p);
         p.post("veyCast", R"({"type":"error","msg":"Session introuvable"})");
       },
       limit * 10, Phase::error, "Session introuvable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.setOnScreen(true);
    fresh.start();
    c.act(*this, fresh, p);
    queue.runPending();
    // Counted after act, so that the stop script and reload of a case that stops its own watch are
    // not taken for the bridge giving up.
    const std::size_t loads = p.loads.size();
    const int stops = count(p, "veyCast.stop()");
    queue.advance(c.wait);
    EXPECT_EQ(*fresh.phase, c.phase);
    EXPECT_EQ(*fresh.errorText, c.error);
    // ownFailure() tells the bridge's own texts from those the page sent. When the page itself
    // reports the failure, as with "Session introuvable", it is neither told to stop nor loaded
    // again.
    const bool gaveUp = c.error && CastBridge::ownFailure(c.error);
    EXPECT_EQ(count(p, "veyCast.stop()") - stops, gaveUp ? 1 : 0) << "the page is told to stop";
    EXPECT_EQ(p.loads.size() - loads, gaveUp ? 1u : 0u) << "and loaded again";
    if (!gaveUp) continue;
    // What the cast had left waiting never reaches the page that comes back.
    const std::size_t told = p.scripts().size();
    p.post("veyCast", R"({"type":"ready"})");
    queue.advance(limit * 2);
    // Answers both probes with true so that any command left over would get through its gates and
    // show up among the scripts as a "veyCast." call.
    answer(p, CastBridge::kWebRTCProbe, "true");
    answer(p, CastBridge::kFocusProbe, "true");
    queue.advance(limit * 2);
    for (std::size_t i = told; i < p.scripts().size(); ++i)
      EXPECT_EQ(p.scripts()[i].rfind("veyCast.", 0), std::string::npos) << p.scripts()[i];
    EXPECT_EQ(*fresh.phase, Phase::error) << "the new page's ready leaves the failure shown";
    EXPECT_EQ(*fresh.errorText, c.error);
  }
}

// A page whose process ends takes its cast along: the island no longer
// shows it as under way.
TEST_F(CastBridgeTest, ACastEndsWithItsPagesProcess) {
  struct Case {
    const char* name;
    std::vector<const char*> messages;  // after the command
    bool watch;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"a watch connecting", {}, true, CastBridge::kWatchFailed},
      {"a watch showing the screen", {R"({"type":"status","phase":"live"})"}, true, CastBridge::kWatchLost},
      {"a broadcast without its code", {}, false, CastBridge::kBroadcastFailed},
      {"a broadcast with its code", {R"({"type":"code","code":"482913"})"}, false, CastBridge::kBroadcastLost},
      {"a broadcast shown live",
       {R"({"type":"code","code":"482913"})", R"({"type":"status","phase":"live"})"},
       false,
       CastBridge::kBroadcastLost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.setOnScreen(true);
    fresh.start();
    p.post("veyCast", R"({"type":"ready"})");
    queue.runPending();
    // The watch leaves its WebRTC question open, so the page has not been told to join. The cast
    // counts as under way from join() on, and still ends with the process.
    if (c.watch)
      fresh.join("ABCDEF");
    else
      tellToHost(fresh, p);
    for (const char* m : c.messages) p.post("veyCast", m);
    queue.runPending();
    p.endProcess();
    queue.runPending();
    EXPECT_EQ(*fresh.phase, Phase::error);
    EXPECT_EQ(*fresh.errorText, c.error);
    EXPECT_EQ(*fresh.code, "");
    queue.advance(CastBridge::kConnectLimit * 2);
    EXPECT_EQ(*fresh.errorText, c.error) << "no time limit runs on";
  }

  // Nothing under way, nothing to say.
  ready();
  // The fixture's own bridge has started no cast, so the end of its page must leave no error
  // behind.
  page.endProcess();
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::idle);
  EXPECT_EQ(*bridge.errorText, std::nullopt);
}

// A broadcast that got the screen and failed before its code may still
// hold the screen: the page is told to stop and loaded again.
TEST_F(CastBridgeTest, ABroadcastThatFailsBeforeItsCodeLetsTheScreenGo) {
  // The page is ended just when it was granted the screen and no code has come. A refused request
  // leaves nothing to release, and a broadcast that failed after its code keeps its page.
  struct Case {
    const char* name;
    bool granted;
    const char* before;  // a message before the failure, or none
    bool endsThePage;
  };
  const Case cases[] = {
      {"the screen was granted, no code yet", true, nullptr, true},
      {"the screen was refused", false, nullptr, false},
      {"the broadcast had its code", true, R"({"type":"code","code":"482913"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.setOnScreen(true);
    fresh.start();
    p.post("veyCast", R"({"type":"ready"})");
    queue.runPending();
    tellToHost(fresh, p);
    if (c.granted) EXPECT_EQ(p.requestMedia(fromThePage(kScreen)), MediaDecision::grant);
    if (c.before) p.post("veyCast", c.before);
    p.post("veyCast", R"({"type":"error","msg":"offer: 503"})");
    queue.runPending();
    EXPECT_EQ(*fresh.phase, Phase::error);
    EXPECT_EQ(*fresh.errorText, "offer: 503");
    EXPECT_EQ(count(p, "veyCast.stop()"), c.endsThePage ? 1 : 0);
    EXPECT_EQ(p.loads.size(), c.endsThePage ? 2u : 1u);
    // A page that fails again on its own reloads nothing more.
    p.post("veyCast", R"({"type":"ready"})");
    // The grant was forgotten together with the first failure. If it were not, each error from the
    // page would cause another reload, and a page that fails on loading would never come to rest.
    p.post("veyCast", R"({"type":"error","msg":"offer: 503"})");
    queue.runPending();
    EXPECT_EQ(p.loads.size(), c.endsThePage ? 2u : 1u);
  }
}

// Starting a cast ends the one under way, as the page does: its code and
// its phase leave at once, and nothing of the ended broadcast reaches the
// page later.
TEST_F(CastBridgeTest, ACastStartedOverAnotherEndsItAtOnce) {
  struct Case {
    const char* name;
    std::function<void(CastBridgeTest&, CastBridge&, FakeWebView&)> before;
    bool watch;  // the new cast: a watch (join) or a broadcast (host)
    Phase then;  // one turn later
  };
  // A broadcast under way with its code goes on: another host() asks
  // nothing of the page and keeps the code (a second invitation to it).
  auto broadcasting = [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
    t.tellToHost(b, p);
    p.post("veyCast", R"({"type":"code","code":"482913"})");
    p.post("veyCast", R"({"type":"status","phase":"live"})");
  };
  auto watching = [](CastBridgeTest&, CastBridge& b, FakeWebView& p) {
    b.join("K4T9Q2");
    answer(p, CastBridge::kWebRTCProbe, "true");
    p.post("veyCast", R"({"type":"status","phase":"live"})");
  };
  const Case cases[] = {
      {"a watch code typed while broadcasting live", broadcasting, true, Phase::connecting},
      {"a watch code typed while the broadcast waits for its code",
       [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) { t.tellToHost(b, p); }, true, Phase::connecting},
      {"a watch code typed while the broadcast waits for the focus",
       [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) {
         b.host();
         answer(p, CastBridge::kWebRTCProbe, "true");
         answer(p, CastBridge::kFocusProbe, "false");
         t.queue.runPending();
       },
       true, Phase::connecting},
      {"a watch code typed while the page is asked for the focus",
       [](CastBridgeTest&, CastBridge& b, FakeWebView& p) {
         b.host();
         answer(p, CastBridge::kWebRTCProbe, "true");
       },
       true, Phase::connecting},
      {"another watch code while watching", watching, true, Phase::connecting},
      {"a broadcast while watching", watching, false, Phase::waiting},
      {"a broadcast again while it waits for its code",
       [](CastBridgeTest& t, CastBridge& b, FakeWebView& p) { t.tellToHost(b, p); }, false, Phase::waiting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.setOnScreen(true);
    fresh.start();
    p.post("veyCast", R"({"type":"ready"})");
    queue.runPending();
    c.before(*this, fresh, p);
    queue.runPending();
    // Some cases have already told the page to host, so later checks compare with this count
    // instead of with zero.
    const int hosts = count(p, "veyCast.host()");

    if (c.watch)
      fresh.join("ABCDEF");
    else
      fresh.host();
    // Read before the queue turns. Unlike stop(), which clears the code one turn later, a new cast
    // removes the old code and the live phase inside the call, so the old broadcast is never shown
    // as the new one.
    EXPECT_EQ(*fresh.code, "") << "at once";
    EXPECT_NE(*fresh.phase, Phase::live);
    EXPECT_FALSE(fresh.castWatching());
    queue.runPending();
    EXPECT_EQ(*fresh.phase, c.then);
    EXPECT_EQ(*fresh.code, "");
    if (!c.watch) continue;
    // The ended broadcast's focus step and grant are over.
    EXPECT_EQ(p.requestMedia(fromThePage(kScreen)), MediaDecision::deny);
    // Answers the old probe, lets one hundred pauses pass and answers whatever was asked since.
    // Neither path may bring a further start script.
    answer(p, CastBridge::kFocusProbe, "true");
    queue.advance(CastBridge::kFocusPause * 100);
    answer(p, CastBridge::kFocusProbe, "true");
    EXPECT_EQ(count(p, "veyCast.host()"), hosts);
    // The earlier cast already had its WebRTC answer for this load, so the join goes out without a
    // new question.
    EXPECT_EQ(p.scripts().back(), R"(veyCast.join("ABCDEF"))");
    // The watch shows once the page says it comes through.
    p.post("veyCast", R"({"type":"status","phase":"connected"})");
    queue.runPending();
    EXPECT_TRUE(fresh.castWatching());
  }
}

TEST_F(CastBridgeTest, ABroadcastWithItsCodeGoesOnWhenAskedToStartAgain) {
  ready();
  tellToHost(bridge, page);
  post(R"({"type":"code","code":"482913"})");
  post(R"({"type":"status","phase":"live"})");
  // A snapshot of everything the page was told. Comparing the whole list later shows that the
  // second host() sent neither a probe nor a start.
  const std::vector<std::string> told = page.scripts();
  bridge.host();
  EXPECT_EQ(*bridge.code, "482913");
  queue.advance(CastBridge::kConnectLimit * 2);
  EXPECT_EQ(*bridge.code, "482913");
  EXPECT_EQ(*bridge.phase, Phase::live);
  EXPECT_EQ(page.scripts(), told);
  EXPECT_EQ(page.requestMedia(fromThePage(kScreen)), MediaDecision::deny);

  // One that failed starts again.
  post(R"({"type":"error","msg":"offer: 503"})");
  // The error phase lifts the rule above: host() begins anew. The old code and error text go at
  // once, and the waiting phase follows with the next turn.
  bridge.host();
  EXPECT_EQ(*bridge.code, "");
  EXPECT_EQ(*bridge.errorText, std::nullopt);
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::waiting);
}

// A page that loads itself again (it says ready with no load of ours
// between) has dropped the cast it had under way: the island shows it ended.
TEST_F(CastBridgeTest, APageThatLoadsItselfAgainEndsItsCast) {
  struct Case {
    const char* name;
    bool watch;
    std::vector<const char*> messages;  // after the command
    std::optional<std::string> error;   // none: nothing was under way
  };
  const Case cases[] = {
      {"a watch connecting", true, {}, CastBridge::kWatchFailed},
      {"a watch showing the screen", true, {R"({"type":"status","phase":"live"})"}, CastBridge::kWatchLost},
      {"a broadcast without its code", false, {}, CastBridge::kBroadcastFailed},
      {"a broadcast live",
       false,
       {R"({"type":"code","code":"482913"})", R"({"type":"status","phase":"live"})"},
       CastBridge::kBroadcastLost},
      {"a cast the page reported failed", true, {R"({"type":"error","msg":"Session introuvable"})"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.setOnScreen(true);
    fresh.start();
    p.post("veyCast", R"({"type":"ready"})");
    queue.runPending();
    if (c.watch) {
      fresh.join("ABCDEF");
      answer(p, CastBridge::kWebRTCProbe, "true");
    } else {
      tellToHost(fresh, p);
    }
    for (const char* m : c.messages) p.post("veyCast", m);
    queue.runPending();
    // With the cast already reported as failed, the extra ready must change nothing, so the phase
    // and text are compared with what they were before it.
    const Phase before = *fresh.phase;
    const auto beforeText = *fresh.errorText;

    // The bridge asked for no load since the first ready, so a second one can only come from a
    // page that started over by itself.
    p.post("veyCast", R"({"type":"ready"})");
    queue.runPending();
    if (c.error) {
      EXPECT_EQ(*fresh.phase, Phase::error);
      EXPECT_EQ(*fresh.errorText, c.error);
      EXPECT_EQ(*fresh.code, "");
      EXPECT_FALSE(fresh.castWatching());
      EXPECT_EQ(p.requestMedia(fromThePage(kScreen)), MediaDecision::deny) << "the new page gets no screen";
      queue.advance(CastBridge::kConnectLimit * 2);
      EXPECT_EQ(*fresh.errorText, c.error) << "no time limit runs on";
    } else {
      EXPECT_EQ(*fresh.phase, before);
      EXPECT_EQ(*fresh.errorText, beforeText);
    }
  }
}

TEST_F(CastBridgeTest, ResumeRestartsTheVideoEvenBeforeReady) {
  // The resume script skips the gates that commands wait at: it is evaluated although the page has
  // neither said ready nor been asked about WebRTC.
  bridge.resume();
  EXPECT_EQ(page.scripts(), (std::vector<std::string>{CastBridge::kResumeScript}));
}

TEST_F(CastBridgeTest, ThePageEndsAMinuteAfterTheLastCastWithTheTabAwayAndComesBackOnDemand) {
  ready();
  bridge.join("AAA");
  answerGate(true);
  post(R"({"type":"status","phase":"live"})");
  bridge.setOnScreen(false);
  queue.advance(CastBridge::kRestAfter * 3);
  EXPECT_EQ(page.unloads, 0) << "a watched cast keeps its page, on screen or not";

  bridge.stop();
  queue.runPending();
  ASSERT_EQ(*bridge.phase, Phase::idle);
  // The rest period counts from the end of the cast, not from when the tab left, which was three
  // periods ago. One second short of it the page still runs; the next second ends it.
  queue.advance(CastBridge::kRestAfter - Seconds(1));
  EXPECT_EQ(page.unloads, 0);
  queue.advance(Seconds(1));
  EXPECT_EQ(page.unloads, 1);
  EXPECT_EQ(*bridge.phase, Phase::idle);
  queue.advance(CastBridge::kRestAfter * 3);
  EXPECT_EQ(page.unloads, 1);
  EXPECT_EQ(page.loads.size(), 2u) << "an ended page stays ended";

  // A message the ended page posted on its way out changes nothing.
  page.post("veyCast", R"({"type":"status","phase":"live"})");
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::idle);

  // The next demand loads it again, and the new page is asked about WebRTC again.
  const std::size_t questions = gateQuestions();
  // The count goes from 2 to 3: the fixture's load, the reload by stop() and this one. Ending the
  // page also discards its WebRTC answer, so the question is asked once more after ready.
  bridge.join("BBB");
  EXPECT_EQ(page.loads.size(), 3u);
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::connecting);
  ready();
  EXPECT_EQ(gateQuestions(), int(questions) + 1);
  answerGate(true);
  EXPECT_EQ(page.scripts().back(), R"(veyCast.join("BBB"))");
}

TEST_F(CastBridgeTest, WhatKeepsThePageRunning) {
  struct Case {
    const char* name;
    std::function<void(CastBridge&, FakeWebView&)> during;  // within the minute after the tab left
    int unloads;                                             // three minutes later
  };
  const Case cases[] = {
      {"nothing", [](CastBridge&, FakeWebView&) {}, 1},
      {"the cast tab comes back", [](CastBridge& b, FakeWebView&) { b.setOnScreen(true); }, 0},
      {"the tab comes back and leaves again",
       [](CastBridge& b, FakeWebView&) {
         // Coming back cancels the countdown and leaving again starts a full new one, so the page
         // ends once and not twice.
         b.setOnScreen(true);
         b.setOnScreen(false);
       },
       1},
      {"a broadcast starts",
       [](CastBridge& b, FakeWebView& p) {
         b.host();
         // The code is what keeps this page. The WebRTC question is still open, and without a code
         // the broadcast would run into its limit, as in the case further down.
         p.post("veyCast", R"({"type":"code","code":"482913"})");
       },
       0},
      {"an invitation is accepted",
       [](CastBridge& b, FakeWebView& p) {
         b.join("ABC");
         p.post("veyCast", R"({"type":"status","phase":"live"})");
       },
       0},
      // It fails at the time limit, and the page rests a while later.
      {"a broadcast that never comes through", [](CastBridge& b, FakeWebView&) { b.host(); }, 1},
      {"a watch that never comes through", [](CastBridge& b, FakeWebView&) { b.join("ABC"); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views.made.clear();
    CastBridge fresh(views, "https://cast.example.org", permissions);
    FakeWebView& p = *views.made.at(0);
    fresh.setOnScreen(true);
    fresh.start();
    p.post("veyCast", R"({"type":"ready"})");
    queue.runPending();
    fresh.setOnScreen(false);
    queue.advance(CastBridge::kRestAfter / 2);
    c.during(fresh, p);
    // Long enough for a cast begun at half the period to reach its connection limit, and then for
    // a whole rest period to pass after that failure.
    queue.advance(CastBridge::kRestAfter * 3);
    EXPECT_EQ(p.unloads, c.unloads);
  }
}

TEST_F(CastBridgeTest, APageThatNeverLoadsStopsBeingRetriedOnceTheTabHasGone) {
  // The service cannot be reached: the page fails and is retried.
  page.fail("unreachable");
  bridge.setOnScreen(false);
  queue.advance(CastBridge::kRestAfter);
  EXPECT_EQ(page.unloads, 1);
  EXPECT_EQ(*bridge.phase, Phase::idle) << "no page, no loading";
  const std::size_t loads = page.loads.size();
  // Ten times the longest pause between retries: a retry left running would have loaded the page
  // by now, whatever pause it had reached.
  queue.advance(CastBridge::kLongestRetry * 10);
  EXPECT_EQ(page.loads.size(), loads) << "nothing retries an ended page";
  // A message from the ended page is dropped.
  page.post("veyCast", R"({"type":"ready"})");
  // Runs before the queue turns, so the old page's ready is still waiting when the new load
  // begins. It must not be taken as the answer of the new page.
  bridge.start();
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::loading) << "the old page's ready does not count for the new one";
}

// A trailing slash in the base does not double in the address. Plain http is accepted for the
// loopback address and refused for another host, and a base without a scheme gives no address. A
// join() then loads nothing.
TEST_F(CastBridgeTest, NothingLoadsWithoutASecureServiceAndPostedWorkDiesWithTheBridge) {
  struct Case {
    const char* base;
    const char* url;
  };
  const Case cases[] = {
      {"https://cast.example.org/", "https://cast.example.org/brimlet-cast-bridge.html"},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123/brimlet-cast-bridge.html"},
      {"http://cast.example.org", ""},
      {"cast.example.org", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    views.made.clear();
    {
      // The inner block ends the bridge before the queue has run, so the phase write that join()
      // posted is still waiting when its bridge is gone.
      CastBridge b(views, c.base, permissions);
      EXPECT_EQ(b.url(), c.url);
      b.join("1");
      EXPECT_EQ(views.made.at(0)->loads.size(), std::string(c.url).empty() ? 0u : 1u);
    }
    queue.runPending();  // the phase write of a bridge that is gone does nothing
  }
}

}  // namespace
}  // namespace brim

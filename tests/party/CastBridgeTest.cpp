#include "party/CastBridge.h"

#include "base/ManualQueue.h"
#include "platform/Permissions.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

using Phase = CastBridge::Phase;

struct CastBridgeTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWebViewFactory views;
  FakePermissions permissions;
  CastBridge bridge{views, "https://cast.example.org", permissions};
  FakeWebView& page = *views.made.at(0);

  void post(const std::string& json) {
    ASSERT_TRUE(page.post("veyCast", json));
    queue.runPending();
  }
  void ready() { post(R"({"type":"ready"})"); }
};

TEST_F(CastBridgeTest, LoadsItsPageAtOnceWithVideoAllowedToPlay) {
  ASSERT_EQ(views.made.size(), 1u);
  EXPECT_EQ(page.loads, (std::vector<std::string>{"https://cast.example.org/brimlet-cast-bridge.html"}));
  EXPECT_TRUE(page.config.mediaPlaysWithoutUserAction);
  EXPECT_TRUE(page.config.mediaCapture);
  EXPECT_EQ(*bridge.phase, Phase::loading);
  EXPECT_EQ(&bridge.webView(), &page);
}

TEST_F(CastBridgeTest, OnlyTheLastCommandBeforeReadyRunsOnce) {
  bridge.join("AAA");
  bridge.join("BBB");
  queue.runPending();
  EXPECT_TRUE(page.scripts().empty());
  EXPECT_EQ(*bridge.phase, Phase::connecting);
  ready();
  EXPECT_EQ(page.scripts(), (std::vector<std::string>{R"(veyCast.join("BBB"))"}));
  // A phase set by an operation survives the page's ready.
  EXPECT_EQ(*bridge.phase, Phase::connecting);
  ready();  // a second ready without reload runs nothing
  EXPECT_EQ(page.scripts().size(), 1u);
}

TEST_F(CastBridgeTest, ReadyTurnsLoadingIntoIdleAndCommandsThenRunAtOnce) {
  ready();
  EXPECT_EQ(*bridge.phase, Phase::idle);
  bridge.join(R"(a"b\c)");
  ASSERT_EQ(page.scripts().size(), 1u);
  EXPECT_EQ(page.scripts()[0], R"(veyCast.join("a\"b\\c"))");
  // The phase follows one turn of the queue later.
  EXPECT_EQ(*bridge.phase, Phase::idle);
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::connecting);
}

TEST_F(CastBridgeTest, PageMessages) {
  struct Case {
    const char* json;
    Phase phase;
    std::string code;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {R"({"type":"code","code":"482913"})", Phase::waiting, "482913", std::nullopt},
      {R"({"type":"code","code":482913})", Phase::idle, "", std::nullopt},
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
    p.post("veyCast", R"({"type":"ready"})");
    p.post("veyCast", c.json);
    queue.runPending();
    EXPECT_EQ(*fresh.phase, c.phase);
    EXPECT_EQ(*fresh.code, c.code);
    EXPECT_EQ(*fresh.errorText, c.error);
  }
}

TEST_F(CastBridgeTest, CaptureErrorWithoutAccessPointsToTheSettings) {
  permissions.capture = false;
  ready();
  post(R"({"type":"error","msg":"capture failed","detail":"x"})");
  EXPECT_EQ(*bridge.errorText, "Autorise Brimlet dans Réglages › Confidentialité › Enregistrement de l'écran");
}

TEST_F(CastBridgeTest, StopTellsThePageClearsAndReloadsKeepingThePendingCommand) {
  ready();
  post(R"({"type":"code","code":"111111"})");
  post(R"({"type":"error","msg":"oups"})");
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
  EXPECT_EQ(page.scripts().back(), R"(veyCast.join("222222"))");
  EXPECT_EQ(*bridge.phase, Phase::connecting);
}

TEST_F(CastBridgeTest, HostProbesFocusUntilThePageHasItThenStarts) {
  ready();
  post(R"({"type":"error","msg":"x"})");
  bridge.host();
  EXPECT_EQ(*bridge.errorText, std::nullopt);  // at once
  ASSERT_EQ(page.evaluated.size(), 1u);
  EXPECT_EQ(page.evaluated[0].script, CastBridge::kFocusProbe);
  EXPECT_EQ(page.focusRequests, 1);
  queue.runPending();
  EXPECT_EQ(*bridge.phase, Phase::waiting);

  page.complete(0, {true, "false", ""});
  queue.advance(Seconds(0.04));
  EXPECT_EQ(page.evaluated.size(), 1u);
  queue.advance(Seconds(0.02));
  ASSERT_EQ(page.evaluated.size(), 2u);
  page.complete(1, {false, "", "ReferenceError"});  // a failed probe counts as not focused
  queue.advance(Seconds(0.05));
  ASSERT_EQ(page.evaluated.size(), 3u);
  page.complete(2, {true, "true", ""});
  EXPECT_EQ(page.scripts().back(), "veyCast.host()");
  EXPECT_EQ(page.focusRequests, 3);
}

TEST_F(CastBridgeTest, HostStartsAnywayAfterSixtyOneProbes) {
  ready();
  bridge.host();
  for (std::size_t i = 0; i < 61; ++i) {
    ASSERT_EQ(page.evaluated.size(), i + 1);
    page.complete(i, {true, "false", ""});
    queue.advance(CastBridge::kFocusPause);
  }
  EXPECT_EQ(page.evaluated.size(), 62u);
  EXPECT_EQ(page.scripts().back(), "veyCast.host()");
}

TEST_F(CastBridgeTest, OnlyThePageItselfMayCapture) {
  struct Case {
    const char* frame;
    std::optional<MediaDecision> expected;
  };
  const Case cases[] = {
      {"https://cast.example.org", MediaDecision::grant},
      {"https://cast.example.org:443", MediaDecision::grant},
      {"https://cast.example.org:8443", MediaDecision::deny},
      {"http://cast.example.org", MediaDecision::deny},
      {"https://evil.example.org", MediaDecision::deny},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    MediaPermissionRequest r{WebOrigin::of(c.frame), WebOrigin::of("https://cast.example.org"), {.display = true}};
    EXPECT_EQ(page.requestMedia(r), c.expected);
  }
}

TEST_F(CastBridgeTest, ResumeRestartsTheVideoEvenBeforeReady) {
  bridge.resume();
  EXPECT_EQ(page.scripts(), (std::vector<std::string>{CastBridge::kResumeScript}));
}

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
      CastBridge b(views, c.base, permissions);
      EXPECT_EQ(b.url(), c.url);
      EXPECT_EQ(views.made.at(0)->loads.size(), std::string(c.url).empty() ? 0u : 1u);
      b.join("1");
    }
    queue.runPending();  // the phase write of a bridge that is gone does nothing
  }
}

}  // namespace
}  // namespace brim

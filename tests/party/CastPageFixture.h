#pragma once
// The cast bridge over a page served on the loopback, in the web views a
// factory makes (WebKitGTK in the program, or brimlet-webhost), and the
// checks on what the page may capture that hold in either.
//
// The page a test serves keeps these names: veyCast.host() captures the
// screen and says the code "482913", or the capture error; askCamera() and
// askMicrophone() ask for the other kinds; every outcome lands in
// window.outcomes and every host() call counts in window.hostCalls.
#include "party/CastBridge.h"

#include "base/ManualQueue.h"
#include "platform/Permissions.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>
#include "support/Json.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim::test {

template <class Factory>
class CastPageFixture : public ::testing::Test {
 protected:
  using Phase = CastBridge::Phase;

  void TearDown() override {
    bridge.reset();
    queue.runPending();
  }

  // The bridge over that page at the cast path, once it said ready.
  void open(const std::string& html) {
    site.reply("GET", CastBridge::kPagePath, {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = html});
    makeBridge();
    ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::idle; }, 60)) << "the page never said ready";
  }
  void makeBridge() {
    bridge = std::make_unique<CastBridge>(views, site.url("/"), permissions);
    // On screen: the page stays however long the test takes.
    bridge->setOnScreen(true);
    bridge->start();
    // What reaches the bridge's answer, recorded on the way.
    auto answerer = bridge->webView().onMediaPermission;
    bridge->webView().onMediaPermission = [this, answerer](const MediaPermissionRequest& r, MediaPermissionAnswer a) {
      asked.push_back(r);
      answerer(r, std::move(a));
    };
    show();
  }
  // What a view needs besides the bridge before its page runs.
  virtual void show() {}

  // Real time on the virtual clock: the loop turns and the clock follows the
  // wall clock, so the focus step's pauses run as they would.
  bool runFor(const std::function<bool()>& pred, double seconds = 60) {
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (true) {
      if (pred()) return true;
      queue.runUntil(pred, Seconds{0.02});
      auto now = std::chrono::steady_clock::now();
      queue.advance(std::chrono::duration<double>(now - last));
      last = now;
      if (std::chrono::duration<double>(now - start).count() > seconds) return pred();
    }
  }
  std::optional<ScriptResult> eval(const std::string& script) {
    std::optional<ScriptResult> got;
    bridge->webView().evaluate(script, [&](const ScriptResult& r) { got = r; });
    runFor([&] { return got.has_value(); }, 30);
    return got;
  }
  // What the page saw of its requests.
  std::vector<std::string> outcomes() {
    std::optional<ScriptResult> got = eval("window.outcomes");
    if (!got || !got->ok) return {"(no answer)"};
    return nlohmann::json::parse(got->json).get<std::vector<std::string>>();
  }
  int hostCalls() {
    std::optional<ScriptResult> got = eval("window.hostCalls");
    return got && got->ok ? std::stoi(got->json) : -1;
  }

  // Hosts from the open page: the screen is granted, the camera and the
  // microphone are not, each request reaching the bridge's answer with the
  // page's own origin asking.
  void expectTheScreenGrantedAndTheCameraAndMicrophoneNot() {
    bridge->host();
    // The focus step may take its 61 tries (3 s) on a server without a window manager.
    ASSERT_TRUE(runFor([&] { return *bridge->code == "482913" || *bridge->phase == Phase::error; }, 60));
    EXPECT_EQ(*bridge->code, "482913") << bridge->errorText->value_or("");
    EXPECT_EQ(*bridge->phase, Phase::waiting);
    EXPECT_EQ(*bridge->errorText, std::nullopt);

    bridge->webView().evaluate("askCamera()");
    bridge->webView().evaluate("askMicrophone()");
    ASSERT_TRUE(runFor([&] { return outcomes().size() >= 3; }, 30));
    EXPECT_EQ(outcomes(),
              (std::vector<std::string>{"display:1", "camera:NotAllowedError", "microphone:NotAllowedError"}));
    EXPECT_EQ(hostCalls(), 1);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kinds, MediaKinds{.display = true});
    EXPECT_EQ(asked[1].kinds, MediaKinds{.camera = true});
    EXPECT_EQ(asked[2].kinds, MediaKinds{.microphone = true});
    for (const auto& r : asked) EXPECT_EQ(r.frameOrigin, WebOrigin::of(site.url("/")));
  }

  // The bridge's own navigations never leave the cast origin (a redirect
  // elsewhere is refused); with that guard lifted, `html` served from
  // another origin still gets no capture.
  void expectAnotherOriginRefusedTheScreen(const std::string& html) {
    TestHttpServer other;
    site.reply("GET", CastBridge::kPagePath, {.redirectTo = other.url("/elsewhere.html")});
    makeBridge();
    std::vector<std::string> failures;
    auto failed = bridge->webView().onNavigationFailed;
    bridge->webView().onNavigationFailed = [&](const std::string& e) {
      failures.push_back(e);
      if (failed) failed(e);
    };
    ASSERT_TRUE(runFor([&] { return !failures.empty(); }, 60)) << "the redirect was followed";
    EXPECT_EQ(other.receivedCount(), 0u);

    bool finished = false;
    bridge->webView().onNavigationFinished = [&] { finished = true; };
    bridge->webView().onNavigationPolicy = nullptr;
    bridge->webView().loadHTML(html, other.url("/elsewhere.html"));
    ASSERT_TRUE(runFor([&] { return finished; }, 60));
    bridge->webView().evaluate("veyCast.host()");
    ASSERT_TRUE(runFor([&] { return !outcomes().empty(); }, 30));
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"display:NotAllowedError"})) << bridge->webView().url();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kinds, MediaKinds{.display = true});
    EXPECT_EQ(asked[0].frameOrigin, WebOrigin::of(other.url("/")));
    EXPECT_EQ(*bridge->phase, Phase::loading) << "its messages are not the cast page's";
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  TestHttpServer site;
  Factory views;
  FakePermissions permissions;
  std::unique_ptr<CastBridge> bridge;
  std::vector<MediaPermissionRequest> asked;
};

}  // namespace brim::test

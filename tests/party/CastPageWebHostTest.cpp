// The cast bridge against the cast page in brimlet-webhost (Qt WebEngine) on
// a private X server: the page's own WebRTC, no stand-in, and the screen
// captured for real.
#include "party/CastBridge.h"

#include "base/ManualQueue.h"
#include "platform/Permissions.h"
#include "platform/WebHostView.h"
#include "support/Peers.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace brim {
namespace {

using Phase = CastBridge::Phase;
using Json = nlohmann::json;

// host() captures the screen, sends it from one peer connection to another
// in the same page, and says a code once the receiver has decoded frames.
constexpr const char* kPage = R"(<!doctype html><meta charset="utf-8"><body><video id="v" muted autoplay></video><script>
"use strict";
const say = (m) => window.webkit.messageHandlers.veyCast.postMessage(m);
window.outcomes = [];
window.hostCalls = 0;
const note = (what, p) => p.then((s) => { outcomes.push(what + ":" + s.getTracks().length); return s; },
                                  (e) => { outcomes.push(what + ":" + e.name); throw e; });
async function loop(stream) {
  const a = new RTCPeerConnection(), b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
  b.ontrack = (e) => { document.getElementById("v").srcObject = e.streams[0]; };
  stream.getTracks().forEach((t) => a.addTrack(t, stream));
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  for (;;) {
    await new Promise((r) => setTimeout(r, 200));
    let decoded = 0;
    (await b.getStats()).forEach((r) => { if (r.type === "inbound-rtp" && r.kind === "video") decoded = r.framesDecoded || 0; });
    if (decoded > 0) return decoded;
  }
}
window.veyCast = {
  host() {
    hostCalls++;
    note("display", navigator.mediaDevices.getDisplayMedia({video: true}))
      .then(loop)
      .then(() => say({type: "code", code: "482913"}), (e) => say({type: "error", msg: "capture", detail: e.name}));
  },
  join(code) {},
  stop() {},
};
window.askCamera = () => note("camera", navigator.mediaDevices.getUserMedia({video: true})).catch(() => {});
window.askMicrophone = () => note("microphone", navigator.mediaDevices.getUserMedia({audio: true})).catch(() => {});
window.addEventListener("load", () => say({type: "ready"}));
</script></body>)";

class CastPageWebHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("BRIMLET_MOCK_CAPTURE", "1", 1); }
  void SetUp() override {
    ASSERT_TRUE(WebHostView::available()) << WebHostView::hostPath();
    BRIM_NEEDS_DISPLAY();
  }
  void TearDown() override {
    bridge.reset();
    queue.runPending();
  }
  void open() {
    site.reply("GET", CastBridge::kPagePath, {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = kPage});
    makeBridge();
    ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::idle; }, 60)) << "the page never said ready";
  }
  void makeBridge() {
    bridge = std::make_unique<CastBridge>(views, site.url("/"), permissions);
    bridge->start();
    auto answerer = bridge->webView().onMediaPermission;
    bridge->webView().onMediaPermission = [this, answerer](const MediaPermissionRequest& r, MediaPermissionAnswer a) {
      asked.push_back(r);
      answerer(r, std::move(a));
    };
  }
  // The loop turns and the virtual clock follows the wall clock.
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
  std::vector<std::string> outcomes() {
    auto got = eval("window.outcomes");
    if (!got || !got->ok) return {"(no answer)"};
    return Json::parse(got->json).get<std::vector<std::string>>();
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  TestHttpServer site;
  WebHostViewFactory views;
  FakePermissions permissions;
  std::unique_ptr<CastBridge> bridge;
  std::vector<MediaPermissionRequest> asked;
};

TEST_F(CastPageWebHostTest, TheScreenStreamsThroughTheCastPagesOwnWebRTCAndTheCameraAndMicrophoneAreRefused) {
  // Chromium gathers no ICE candidates on the loopback alone.
  const char* lan = std::getenv("BRIMLET_TEST_LAN");
  BRIM_NEEDS_PEER(lan && std::string(lan) == "veth", "network besides the loopback");
  open();
  EXPECT_EQ(eval(CastBridge::kWebRTCProbe)->json, "true");
  bridge->host();
  ASSERT_TRUE(runFor([&] { return *bridge->code == "482913" || *bridge->phase == Phase::error; }, 60));
  EXPECT_EQ(*bridge->code, "482913") << bridge->errorText->value_or("");
  EXPECT_EQ(*bridge->phase, Phase::waiting);

  bridge->webView().evaluate("askCamera()");
  bridge->webView().evaluate("askMicrophone()");
  ASSERT_TRUE(runFor([&] { return outcomes().size() >= 3; }, 30));
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"display:1", "camera:NotAllowedError", "microphone:NotAllowedError"}));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].kinds, MediaKinds{.display = true});
  EXPECT_EQ(asked[1].kinds, MediaKinds{.camera = true});
  EXPECT_EQ(asked[2].kinds, MediaKinds{.microphone = true});
  for (const auto& r : asked) EXPECT_EQ(r.frameOrigin, WebOrigin::of(site.url("/")));
}

TEST_F(CastPageWebHostTest, ARedirectToAnotherOriginIsRefusedAndItsPageIsRefusedTheScreen) {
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
  bridge->webView().loadHTML(kPage, other.url("/elsewhere.html"));
  ASSERT_TRUE(runFor([&] { return finished; }, 60));
  bridge->webView().evaluate("veyCast.host()");
  ASSERT_TRUE(runFor([&] { return !outcomes().empty(); }, 30));
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"display:NotAllowedError"}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].frameOrigin, WebOrigin::of(other.url("/")));
  EXPECT_EQ(*bridge->phase, Phase::loading) << "its messages are not the cast page's";
}

TEST_F(CastPageWebHostTest, AHostThatDiesIsAPageThatBrokeAndTheBridgeLoadsItAgain) {
  open();
  auto& view = static_cast<WebHostView&>(bridge->webView());
  pid_t first = view.hostProcess();
  ASSERT_GT(first, 0);
  kill(first, SIGKILL);
  // Scripts pending on the dead host end with an error, and the page loads in a new one.
  ASSERT_TRUE(runFor([&] { return view.hostProcess() != first && view.hostProcess() > 0; }, 60));
  ASSERT_TRUE(runFor([&] {
    auto r = eval("typeof veyCast");
    return r && r->ok && r->json == "\"object\"";
  }, 60)) << "the page never came back";
  EXPECT_EQ(eval("hostCalls")->json, "0");
}

}  // namespace
}  // namespace brim

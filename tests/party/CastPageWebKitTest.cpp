// The cast bridge in a real web view shown on the X server, with WebKit's
// mock capture devices (BRIMLET_MOCK_CAPTURE=1): what the page may capture,
// and the page that has no WebRTC.
#include "party/CastBridge.h"

#include "base/ManualQueue.h"
#include "platform/Permissions.h"
#include "platform/WebKitWebView.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace brim {
namespace {

using Phase = CastBridge::Phase;
using Json = nlohmann::json;

// A cast page: veyCast.host() captures the screen and says a code, or the
// capture error; askCamera() and askMicrophone() ask for the other kinds.
// Every outcome lands in window.outcomes. %RTC% defines WebRTC or not.
constexpr const char* kPage = R"(<!doctype html><meta charset="utf-8"><body>%FRAME%<script>
"use strict";
%RTC%
const say = (m) => window.webkit.messageHandlers.veyCast.postMessage(m);
window.outcomes = [];
window.hostCalls = 0;
const note = (what, p) => p.then((s) => { outcomes.push(what + ":" + s.getTracks().length); s.getTracks().forEach((t) => t.stop()); },
                                  (e) => { outcomes.push(what + ":" + e.name); throw e; });
window.veyCast = {
  host() {
    hostCalls++;
    note("display", navigator.mediaDevices.getDisplayMedia({video: true}))
      .then(() => say({type: "code", code: "482913"}), (e) => say({type: "error", msg: "capture", detail: e.name}));
  },
  join(code) {},
  stop() {},
};
window.askCamera = () => note("camera", navigator.mediaDevices.getUserMedia({video: true})).catch(() => {});
window.askMicrophone = () => note("microphone", navigator.mediaDevices.getUserMedia({audio: true})).catch(() => {});
window.addEventListener("load", () => say({type: "ready"}));
</script></body>)";

std::string page(bool webRTC, const std::string& frame = "") {
  std::string s = kPage;
  s.replace(s.find("%FRAME%"), 7, frame);
  s.replace(s.find("%RTC%"), 5, webRTC ? "window.RTCPeerConnection = function () {};" : "");
  return s;
}

class CastPageWebKitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display";
    setenv("BRIMLET_MOCK_CAPTURE", "1", 1);
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
    bridge.reset();
    queue.runPending();
  }

  // The bridge over the page at that path, shown in a window of its own:
  // pages capture only while seen.
  void open(const std::string& html) {
    site.reply("GET", CastBridge::kPagePath, {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = html});
    makeBridge();
    ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::idle; }, 60)) << "the page never said ready";
  }
  void makeBridge() {
    bridge = std::make_unique<CastBridge>(views, site.url("/"), permissions);
    bridge->start();
    // What reaches the bridge's answer, recorded on the way.
    auto answerer = bridge->webView().onMediaPermission;
    bridge->webView().onMediaPermission = [this, answerer](const MediaPermissionRequest& r, MediaPermissionAnswer a) {
      asked.push_back(r);
      answerer(r, std::move(a));
    };
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 64, 64);
    gtk_container_add(GTK_CONTAINER(window), static_cast<GtkWidget*>(bridge->webView().nativeWidget()));
    gtk_widget_show_all(window);
  }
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
  // What the page saw of its requests.
  std::vector<std::string> outcomes() {
    std::optional<ScriptResult> got;
    bridge->webView().evaluate("window.outcomes", [&](const ScriptResult& r) { got = r; });
    runFor([&] { return got.has_value(); }, 30);
    if (!got || !got->ok) return {"(no answer)"};
    return Json::parse(got->json).get<std::vector<std::string>>();
  }
  int hostCalls() {
    std::optional<ScriptResult> got;
    bridge->webView().evaluate("window.hostCalls", [&](const ScriptResult& r) { got = r; });
    runFor([&] { return got.has_value(); }, 30);
    return got && got->ok ? std::stoi(got->json) : -1;
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  TestHttpServer site;
  WebKitWebViewFactory views;
  FakePermissions permissions;
  std::unique_ptr<CastBridge> bridge;
  std::vector<MediaPermissionRequest> asked;
  GtkWidget* window = nullptr;
};

TEST_F(CastPageWebKitTest, TheScreenIsGrantedToTheCastPageAndTheCameraAndMicrophoneAreNot) {
  ASSERT_TRUE(CastBridge::mockCaptureRequested());
  open(page(true));
  bridge->host();
  // The focus step may take its 61 tries (3 s) on a server without a window manager.
  ASSERT_TRUE(runFor([&] { return *bridge->code == "482913" || *bridge->phase == Phase::error; }, 60));
  EXPECT_EQ(*bridge->code, "482913") << bridge->errorText->value_or("");
  EXPECT_EQ(*bridge->phase, Phase::waiting);
  EXPECT_EQ(*bridge->errorText, std::nullopt);

  bridge->webView().evaluate("askCamera()");
  bridge->webView().evaluate("askMicrophone()");
  for (int i = 0; i < 200 && outcomes().size() < 3; ++i) queue.runUntil([] { return false; }, Seconds{0.1});
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"display:1", "camera:NotAllowedError", "microphone:NotAllowedError"}));
  EXPECT_EQ(hostCalls(), 1);
  // Each request reached the bridge's answer, the page's own origin asking.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].kinds, MediaKinds{.display = true});
  EXPECT_EQ(asked[1].kinds, MediaKinds{.camera = true});
  EXPECT_EQ(asked[2].kinds, MediaKinds{.microphone = true});
  for (const auto& r : asked) EXPECT_EQ(r.frameOrigin, WebOrigin::of(site.url("/")));
}

TEST_F(CastPageWebKitTest, APageOfAnotherOriginIsRefusedTheScreen) {
  // The bridge's own navigations never leave the cast origin (a redirect
  // elsewhere is refused); with that guard lifted, another origin's page
  // still gets no capture.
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
  bridge->webView().loadHTML(page(true), other.url("/elsewhere.html"));
  ASSERT_TRUE(runFor([&] { return finished; }, 60));
  bridge->webView().evaluate("veyCast.host()");
  for (int i = 0; i < 200 && outcomes().empty(); ++i) queue.runUntil([] { return false; }, Seconds{0.1});
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"display:NotAllowedError"})) << bridge->webView().url();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kinds, MediaKinds{.display = true});
  EXPECT_EQ(asked[0].frameOrigin, WebOrigin::of(other.url("/")));
  EXPECT_EQ(*bridge->phase, Phase::loading) << "its messages are not the cast page's";
}

TEST_F(CastPageWebKitTest, APageWithoutWebRTCIsNeverToldToHostAndTheCastSaysWhy) {
  open(page(false));
  bridge->host();
  ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::error; }, 60));
  EXPECT_EQ(*bridge->errorText, std::string(CastBridge::kNoWebRTC));
  EXPECT_EQ(hostCalls(), 0);
  EXPECT_TRUE(outcomes().empty());
  EXPECT_TRUE(asked.empty());

  // Watching another device's screen asks the same of the page.
  bridge->stop();
  ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::idle && !bridge->errorText->has_value(); }, 60));
  bridge->join("123456");
  ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::error; }, 60));
  EXPECT_EQ(*bridge->errorText, std::string(CastBridge::kNoWebRTC));
}

}  // namespace
}  // namespace brim

// The cast bridge in a real web view shown on the X server, with WebKit's
// mock capture devices (BRIMLET_MOCK_CAPTURE=1): what the page may capture,
// and the page that has no WebRTC.
#include "CastPageFixture.h"
#include "platform/WebKitWebView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace brim {
namespace {

// A cast page whose capture gives its tracks back at once. %RTC% defines
// WebRTC or not.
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

class CastPageWebKitTest : public test::CastPageFixture<WebKitWebViewFactory> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display";
    setenv("BRIMLET_MOCK_CAPTURE", "1", 1);
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
    CastPageFixture::TearDown();
  }
  // In a window of its own: pages capture only while seen.
  void show() override {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 64, 64);
    gtk_container_add(GTK_CONTAINER(window), static_cast<GtkWidget*>(bridge->webView().nativeWidget()));
    gtk_widget_show_all(window);
  }

  GtkWidget* window = nullptr;
};

TEST_F(CastPageWebKitTest, TheScreenIsGrantedToTheCastPageAndTheCameraAndMicrophoneAreNot) {
  ASSERT_TRUE(CastBridge::mockCaptureRequested());
  open(page(true));
  expectTheScreenGrantedAndTheCameraAndMicrophoneNot();
}

TEST_F(CastPageWebKitTest, APageOfAnotherOriginIsRefusedTheScreen) {
  expectAnotherOriginRefusedTheScreen(page(true));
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

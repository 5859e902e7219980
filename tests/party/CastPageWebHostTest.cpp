// The cast bridge against the cast page in brimlet-webhost (Qt WebEngine) on
// a private X server: the page's own WebRTC, no stand-in, and the screen
// captured for real.
#include "CastPageFixture.h"
#include "platform/WebHostView.h"
#include "support/Peers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace brim {
namespace {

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

class CastPageWebHostTest : public test::CastPageFixture<WebHostViewFactory> {
 protected:
  static void SetUpTestSuite() { setenv("BRIMLET_MOCK_CAPTURE", "1", 1); }
  void SetUp() override {
    ASSERT_TRUE(WebHostView::available()) << WebHostView::hostPath();
    BRIM_NEEDS_DISPLAY();
  }
};

TEST_F(CastPageWebHostTest, TheScreenStreamsThroughTheCastPagesOwnWebRTCAndTheCameraAndMicrophoneAreRefused) {
  // Chromium gathers no ICE candidates on the loopback alone.
  const char* lan = std::getenv("BRIMLET_TEST_LAN");
  BRIM_NEEDS_PEER(lan && std::string(lan) == "veth", "network besides the loopback");
  open(kPage);
  EXPECT_EQ(eval(CastBridge::kWebRTCProbe)->json, "true");
  expectTheScreenGrantedAndTheCameraAndMicrophoneNot();
}

TEST_F(CastPageWebHostTest, ARedirectToAnotherOriginIsRefusedAndItsPageIsRefusedTheScreen) {
  expectAnotherOriginRefusedTheScreen(kPage);
}

TEST_F(CastPageWebHostTest, AHostThatDiesIsAPageThatBrokeAndTheBridgeLoadsItAgain) {
  open(kPage);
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

TEST_F(CastPageWebHostTest, APageLeftIdleEndsItsHostQuietlyAndTheNextStartRunsAnotherOne) {
  open(kPage);
  auto& view = static_cast<WebHostView&>(bridge->webView());
  const pid_t first = view.hostProcess();
  ASSERT_GT(first, 0);
  bridge->setOnScreen(false);
  queue.advance(CastBridge::kRestAfter);
  EXPECT_EQ(view.hostProcess(), 0);
  // The host ends by itself at the end of its socket (and is reaped).
  ASSERT_TRUE(runFor([&] { return kill(first, 0) != 0; }, 30)) << "the host outlived its page";
  EXPECT_EQ(view.hostProcess(), 0) << "an ended page is no broken one: nothing loads it again";
  EXPECT_EQ(*bridge->phase, Phase::idle);

  bridge->setOnScreen(true);
  bridge->start();
  ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::idle; }, 60)) << "the page never came back";
  EXPECT_GT(view.hostProcess(), 0);
  EXPECT_NE(view.hostProcess(), first);
  EXPECT_EQ(eval(CastBridge::kWebRTCProbe)->json, "true");
}

}  // namespace
}  // namespace brim

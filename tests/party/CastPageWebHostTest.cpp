// The cast bridge against the cast page in brimlet-webhost (Qt WebEngine) on
// a private X server: the page's own WebRTC, no stand-in, and the screen
// captured for real.
#include "CastPageFixture.h"
#include "platform/WebHostView.h"
#include "support/Peers.h"
#include "support/ProcessTree.h"

#include <gtest/gtest.h>

#include "support/BuildPaths.h"
#include "support/Json.h"
#include "support/Scratch.h"
#include "support/ScreenReads.h"

#include <X11/Xlib.h>
#include <dirent.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// A page that captures the screen when told to host, and holds it; then
// it says the code 482913, unless window.then is "nothing". grab() asks for
// the screen on the page's own. Its stop() does nothing, as a page that
// keeps what it took, or spins for ever when window.onStop is "spin".
constexpr const char* kHoldingPage = R"(<!doctype html><meta charset="utf-8"><body><script>
"use strict";
const say = (m) => window.webkit.messageHandlers.veyCast.postMessage(m);
window.outcomes = [];
window.hostCalls = 0;
window.then = "code";
const held = [];
const note = (what, p) => p.then((s) => { held.push(s); outcomes.push(what + ":" + s.getTracks().length); return s; },
                                  (e) => { outcomes.push(what + ":" + e.name); throw e; });
window.grab = () => note("display", navigator.mediaDevices.getDisplayMedia({video: true})).catch(() => {});
// What a hostile page would do once it has the screen: take memory without end, or the main thread for ever.
window.hog = () => { const kept = []; setInterval(() => kept.push(new Uint8Array(32 << 20).fill(1)), 250); };
window.spin = () => { for (;;) {} };
window.veyCast = {
  host() {
    hostCalls++;
    note("display", navigator.mediaDevices.getDisplayMedia({video: true})).then(() => {
      if (then === "code") say({type: "code", code: "482913"});
    }, (e) => say({type: "error", msg: "capture", detail: e.name}));
  },
  join(code) {},
  stop() { if (window.onStop === "spin") for (;;) {} },
};
window.addEventListener("load", () => say({type: "ready"}));
</script></body>)";

// Chromium captures the screen on a thread of that name in the host's own
// process, for as long as the capture lives.
bool capturing(pid_t host) {
  bool found = false;
  const std::string dir = "/proc/" + std::to_string(host) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(dir + "/" + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("desktopCapture", 0) == 0) found = true;
    }
    closedir(d);
  }
  return found;
}

// The host's renderer processes: those it started, as renderers.
std::vector<pid_t> renderersOf(pid_t host) {
  std::vector<pid_t> found;
  for (pid_t pid : test::processTree(host)) {
    std::string cmdline = test::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (pid != host && cmdline.find("--type=renderer") != std::string::npos) found.push_back(pid);
  }
  return found;
}

// What a process's own allocations hold, in MiB: anonymous, shared and swapped.
double heldMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  double kib = 0, sum = 0;
  while (status >> key) {
    if (key == "RssAnon:" || key == "RssShmem:" || key == "VmSwap:") {
      status >> kib;
      sum += kib;
    }
  }
  return sum / 1024;
}

// A page that does what a hostile one would: it replaces every global an
// answer could be written with, posts wrongly typed fields and, in a burst,
// messages over the size limit, and asks the user for a password.
constexpr const char* kHostilePage = R"(<!doctype html><meta charset="utf-8"><body><video id="v"></video><script>
"use strict";
const say = (m) => window.webkit.messageHandlers.veyCast.postMessage(m);
window.hostCalls = 0;
window.veyCast = {host() { hostCalls++; return {ok: "boom", json: 1}; }, join(code) {}, stop() {}};
JSON.stringify = () => '{"ok":"boom","json":"1"}';
JSON.parse = () => ({ok: "boom"});
window.eval = () => ({ok: "boom"});
window.String = () => "boom";
Reflect.apply = () => ({ok: "boom"});
say({type: "status", phase: 5});
say({type: "code", code: {}});
say({type: 7});
const big = "x".repeat(2 << 20);
for (let i = 0; i < 5; i++) say({type: "status", phase: "live", pad: big});
window.dialogs = [prompt("Mot de passe ?", "secret"), confirm("Sûr ?"), alert("Coucou")];
window.addEventListener("load", () => say({type: "ready"}));
</script></body>)";

// The windows shown on the desktop (children of the root window that can be seen).
std::vector<Window> shownTopLevels() {
  std::vector<Window> shown;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return shown;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) shown.push_back(children[i]);
    }
    XFree(children);
  }
  XCloseDisplay(d);
  return shown;
}

class CastPageWebHostTest : public test::CastPageFixture<WebHostViewFactory> {
 protected:
  static void SetUpTestSuite() { setenv("BRIMLET_MOCK_CAPTURE", "1", 1); }
  void SetUp() override {
    ASSERT_TRUE(WebHostView::available()) << WebHostView::hostPath();
    BRIM_NEEDS_DISPLAY();
  }
  using Clock = test::ScreenReads::Clock;
  pid_t hostProcess() { return static_cast<WebHostView&>(bridge->webView()).hostProcess(); }
  void runUntil(Clock::time_point t) { runFor([&] { return Clock::now() >= t; }, 60); }
  // The page, loaded again, answers.
  bool pageBack() {
    return runFor([&] {
      auto r = eval("typeof veyCast");
      return r && r->ok && r->json == "\"object\"";
    }, 60);
  }
  // The user starts a broadcast; the page holds the screen once it has it.
  void startBroadcast() {
    const std::size_t before = outcomes().size();
    bridge->host();
    // The focus step may take its 61 tries (3 s) on a server without a window manager.
    ASSERT_TRUE(runFor([&] { return outcomes().size() > before; }, 60)) << "the page was never told to host";
    ASSERT_EQ(outcomes().back(), "display:1");
    ASSERT_TRUE(runFor([&] { return capturing(hostProcess()); }, 30)) << "no capture seen in the host";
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

// The page learns no address of this machine's network: its own peer
// connection names this machine by an mDNS name, as a browser's does.
TEST_F(CastPageWebHostTest, ThePageSeesNoAddressOfTheLocalNetwork) {
  const char* lan = std::getenv("BRIMLET_TEST_LAN");
  BRIM_NEEDS_PEER(lan && std::string(lan) == "veth", "network besides the loopback");
  open(kPage);
  bridge->webView().evaluate(R"((function(){
    window.candidates = null;
    const pc = new RTCPeerConnection(), found = [];
    pc.createDataChannel("x");
    pc.onicecandidate = (e) => { if (e.candidate) found.push(e.candidate.candidate); else window.candidates = found; };
    pc.createOffer().then((o) => pc.setLocalDescription(o));
  })())");
  ASSERT_TRUE(runFor([&] { return eval("window.candidates")->json != "null"; }, 30));
  const auto candidates = nlohmann::json::parse(eval("window.candidates")->json).get<std::vector<std::string>>();
  ASSERT_FALSE(candidates.empty()) << "no candidate gathered";
  for (const auto& c : candidates) {
    SCOPED_TRACE(c);
    // The test network's addresses are 10.77.0.1 and 10.77.0.2.
    EXPECT_EQ(c.find("10.77.0."), std::string::npos);
    EXPECT_NE(c.find(".local "), std::string::npos);
  }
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

// The page asks for the screen on its own: refused. The user starts a
// broadcast: the page's request is granted, once, and the screen is
// captured until the cast stops, even by a page that would keep it.
TEST_F(CastPageWebHostTest, ThePageGetsTheScreenOnlyForTheBroadcastTheUserStartedAndOnlyOnce) {
  open(kHoldingPage);
  bridge->webView().evaluate("grab()");
  ASSERT_TRUE(runFor([&] { return !outcomes().empty(); }, 30));
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"display:NotAllowedError"}));
  ASSERT_EQ(asked.size(), 1u) << "the request reached the bridge";
  EXPECT_EQ(asked[0].kinds, MediaKinds{.display = true});

  startBroadcast();
  ASSERT_TRUE(runFor([&] { return *bridge->code == "482913"; }, 30));
  EXPECT_EQ(hostCalls(), 1);
  bridge->webView().evaluate("grab()");
  ASSERT_TRUE(runFor([&] { return outcomes().size() >= 3; }, 30));
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"display:NotAllowedError", "display:1", "display:NotAllowedError"}));
  EXPECT_EQ(asked.size(), 3u);

  const pid_t host = hostProcess();
  bridge->stop();
  EXPECT_TRUE(runFor([&] { return !capturing(host); }, 30)) << "the capture outlived the cast";
  EXPECT_EQ(hostProcess(), host) << "the page was loaded again in the same host";
  ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::idle && eval("typeof grab")->json == "\"function\""; }, 60));
  bridge->webView().evaluate("grab()");
  ASSERT_TRUE(runFor([&] { return !outcomes().empty(); }, 30));
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"display:NotAllowedError"})) << "a stopped broadcast leaves no grant";
}

// The cast page too slow for the grant: its request is refused, it says so,
// and the user reads that the capture was refused.
TEST_F(CastPageWebHostTest, ACastPageRefusedTheScreenTellsTheUser) {
  const std::string page = test::readFile(std::string(paths::kSourceDir) + "/tests/party/cast/brimlet-cast-bridge.html");
  ASSERT_FALSE(page.empty());
  open(page);
  // The window closes before the request reaches the bridge.
  auto answerer = bridge->webView().onMediaPermission;
  bridge->webView().onMediaPermission = [&, answerer](const MediaPermissionRequest& r, MediaPermissionAnswer a) {
    queue.advance(CastBridge::kGrantWindow);
    answerer(r, std::move(a));
  };
  bridge->host();
  ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::error; }, 60));
  EXPECT_EQ(*bridge->errorText, "Capture refusée (NotAllowedError)");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(capturing(hostProcess()));
}

// A broadcast that got the screen and then fails, never gets its code, or
// loses its host: the capture ends and the island no longer shows a cast.
TEST_F(CastPageWebHostTest, TheCaptureEndsWithTheBroadcastThatHadIt) {
  struct Case {
    const char* name;
    const char* then;  // what the page says once it has the screen
    std::function<void()> end;
    std::string error;
  };
  const Case cases[] = {
      {"the page fails before its code", "nothing",
       [this] { bridge->webView().evaluate("say({type: 'error', msg: 'offer: 503'})"); }, "offer: 503"},
      {"the code never comes", "nothing", [this] { queue.advance(CastBridge::kConnectLimit); },
       CastBridge::kBroadcastFailed},
      {"the host ends before the code", "nothing", [this] { kill(hostProcess(), SIGKILL); },
       CastBridge::kBroadcastFailed},
      {"the host ends during the broadcast", "code",
       [this] {
         ASSERT_TRUE(runFor([&] { return *bridge->code == "482913"; }, 30));
         kill(hostProcess(), SIGKILL);
       },
       CastBridge::kBroadcastLost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge.reset();
    asked.clear();
    open(kHoldingPage);
    eval(std::string("window.then = \"") + c.then + "\"");
    startBroadcast();
    const pid_t host = hostProcess();
    c.end();
    ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::error; }, 30));
    EXPECT_EQ(*bridge->errorText, c.error);
    EXPECT_EQ(*bridge->code, "");
    EXPECT_TRUE(runFor([&] { return !capturing(host); }, 30)) << "the capture outlived the broadcast";
  }
}

// A watch whose peer connection never forms (the broadcaster's only
// address cannot be reached) ends in the error phase at the time limit,
// and the page stops trying.
TEST_F(CastPageWebHostTest, AWatchThatNeverConnectsEndsAtTheLimit) {
  // A broadcaster behind a firewall: its offer names one address, on a
  // network nobody reaches.
  const std::string offer =
      "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
      "a=msid-semantic: WMS s\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\n"
      "a=candidate:1 1 udp 2122260223 192.0.2.1 9 typ host generation 0\r\n"
      "a=ice-ufrag:Ab12\r\na=ice-pwd:Ab12Cd34Ef56Gh78Ij90Kl12\r\n"
      "a=fingerprint:sha-256 "
      "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
      "a=setup:actpass\r\na=mid:0\r\na=sendonly\r\na=msid:s t\r\na=rtcp-mux\r\na=rtpmap:96 VP8/90000\r\n";
  auto json = [](const nlohmann::json& j) {
    return TestHttpServer::Reply{.headers = {{"Content-Type", "application/json"}}, .body = j.dump()};
  };
  site.reply("GET", "/cast/offer", json({{"sdp", offer}, {"epoch", 1}}));
  site.reply("POST", "/cast/answer", json(nlohmann::json::object()));
  site.reply("GET", "/cast/state", json({{"ended", false}}));
  site.reply("POST", "/cast/end", json(nlohmann::json::object()));
  auto got = [&](const char* method, const char* path) {
    for (const auto& r : site.received())
      if (r.method == method && r.path == path) return true;
    return false;
  };
  const std::string page = test::readFile(std::string(paths::kSourceDir) + "/tests/party/cast/brimlet-cast-bridge.html");
  ASSERT_FALSE(page.empty());
  open(page);
  const Seconds joined = queue.now();
  bridge->join("K4T9Q1");
  // The page answered the offer and waits for the connection.
  ASSERT_TRUE(runFor([&] { return got("POST", "/cast/answer"); }, 60)) << "the page never answered the offer";
  ASSERT_LT(queue.now() - joined, CastBridge::kConnectLimit) << "too slow to tell the limit from the page";
  EXPECT_EQ(*bridge->phase, Phase::connecting);
  queue.advanceTo(joined + CastBridge::kConnectLimit - Seconds(0.1));
  EXPECT_EQ(*bridge->phase, Phase::connecting);
  queue.advanceTo(joined + CastBridge::kConnectLimit);
  EXPECT_EQ(*bridge->phase, Phase::error);
  EXPECT_EQ(*bridge->errorText, CastBridge::kWatchFailed);
  EXPECT_TRUE(runFor([&] { return got("POST", "/cast/end"); }, 30)) << "the page was not told to stop";
}

TEST_F(CastPageWebHostTest, AHostilePageLeavesTheProgramAndItsHostRunningAndNothingOnTheDesktop) {
  const auto before = shownTopLevels();
  open(kHostilePage);
  auto& view = static_cast<WebHostView&>(bridge->webView());
  const pid_t host = view.hostProcess();
  ASSERT_GT(host, 0);
  // The program's scripts still get the page's true values.
  EXPECT_EQ(eval("typeof veyCast")->json, "\"object\"");
  EXPECT_EQ(eval("[1, 'a', true, null]")->json, "[1,\"a\",true,null]");
  auto thrown = eval("missingFunction()");
  ASSERT_TRUE(thrown.has_value());
  EXPECT_FALSE(thrown->ok);
  // The dialogs were answered without the user: the prompt cancelled.
  EXPECT_EQ(eval("dialogs")->json, "[null,true,null]");
  // The focus step's probes are read whatever the page replaced.
  bridge->host();
  ASSERT_TRUE(runFor([&] { return hostCalls() == 1; }, 60)) << "the page was never told to host";
  // Neither the posts over the limit nor the wrongly typed fields changed anything.
  EXPECT_NE(*bridge->phase, Phase::live);
  EXPECT_EQ(*bridge->code, "");
  EXPECT_EQ(view.hostProcess(), host) << "the host ended";
  EXPECT_EQ(shownTopLevels(), before) << "a window of the host's reached the desktop";
}

TEST_F(CastPageWebHostTest, AHostThatStopsReadingIsEndedAndThePageComesBackInANewOne) {
  open(kPage);
  auto& view = static_cast<WebHostView&>(bridge->webView());
  const pid_t first = view.hostProcess();
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGSTOP), 0);
  // More than its socket holds: every call returns at once all the same.
  for (int i = 0; i < 4; ++i) view.evaluate("void " + WebPageBridge::js(std::string(1 << 20, 'x')));
  ASSERT_TRUE(runFor([&] { return view.hostProcess() != first; }, 60)) << "the stopped host was waited for";
  // Ended for good, not left stopped.
  EXPECT_TRUE(runFor([&] { return kill(first, 0) != 0; }, 30));
  ASSERT_TRUE(runFor([&] {
    auto r = eval("typeof veyCast");
    return r && r->ok && r->json == "\"object\"";
  }, 60)) << "the page never came back";
  EXPECT_NE(view.hostProcess(), first);
  EXPECT_EQ(*bridge->phase, Phase::idle);
}

double ms(test::ScreenReads::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// However the cast ends, a page that spins for ever in stop() with the
// screen in hand does not keep it: the X server serves no read of the
// screen later than a second after the end, and the bridge says a capture
// is live until it has really ended.
TEST_F(CastPageWebHostTest, TheScreenIsNoLongerReadASecondAfterTheCastEndsWhateverThePageDoes) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    const char* then;  // what the page says once it has the screen
    std::function<void()> end;
    bool pageBack;  // the page loads again (otherwise it went with its host)
  };
  const Case cases[] = {
      {"Arrêter", "code", [this] { bridge->stop(); }, true},
      // Up to the limit and no further: a jump past it would also pass the
      // program's time for the host to read what the limit sent it.
      {"the time limit", "nothing",
       [this] {
         for (int i = 0; i < 400 && *bridge->phase != Phase::error; ++i) queue.advance(Seconds(0.1));
       },
       true},
      {"the page let go", "code", [this] { bridge->webView().unload(); }, false},
      {"the program's exit", "code", [this] { bridge.reset(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge.reset();
    asked.clear();
    open(kHoldingPage);
    eval(std::string("window.then = \"") + c.then + "\"; window.onStop = \"spin\"");
    test::ScreenReads reads;
    ASSERT_TRUE(reads.ok()) << "no RECORD extension on the display";
    startBroadcast();
    if (std::string(c.then) == "code") ASSERT_TRUE(runFor([&] { return *bridge->code == "482913"; }, 30));
    const auto reading = Clock::now();
    ASSERT_TRUE(runFor([&] { return reads.after(reading) >= 5; }, 30)) << "the screen was never read";
    EXPECT_TRUE(*bridge->capturing);
    const pid_t host = hostProcess();

    const auto ended = Clock::now();
    c.end();
    if (bridge) {
      ASSERT_TRUE(runFor([&] { return !*bridge->capturing; }, 30)) << "the capture was never told ended";
      const auto told = Clock::now();
      runUntil(told + 1s);
      EXPECT_EQ(reads.after(told + 250ms), 0u) << "told ended while the screen was still read";
    }
    runUntil(ended + 2500ms);
    EXPECT_EQ(reads.after(ended + 1s), 0u) << "the screen was still read";
    if (auto last = reads.last()) std::printf("%s: the last read of the screen %.0f ms after\n", c.name, ms(*last - ended));
    if (!c.pageBack) continue;
    EXPECT_EQ(hostProcess(), host) << "the host ended, not only the page's renderer";
    EXPECT_TRUE(pageBack()) << "the page never came back";
  }
}

// What the host lets a page's renderer hold (768 MiB).
constexpr double kRendererBoundMiB = 768;

// Whether pid has exited (reaped, or a zombie nobody reaped yet).
bool exited(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A page that takes memory without end during a broadcast (128 MiB a
// second) is ended at the bound, long before the system runs short: the
// host and the program live on, the page comes back and the cast tab shows
// the broadcast lost.
TEST_F(CastPageWebHostTest, APageThatTakesMemoryWithoutEndIsEndedAtTheBoundAndComesBack) {
  open(kHoldingPage);
  startBroadcast();
  ASSERT_TRUE(runFor([&] { return *bridge->code == "482913"; }, 30));
  const pid_t host = hostProcess();
  const auto renderers = renderersOf(host);
  ASSERT_EQ(renderers.size(), 1u);
  const pid_t renderer = renderers[0];
  // Should memory run out between two readings, the system ends it first.
  EXPECT_EQ(test::readFile("/proc/" + std::to_string(renderer) + "/oom_score_adj"), "1000\n");

  bridge->webView().evaluate("hog()");
  double peak = 0;
  bool unbounded = false;
  ASSERT_TRUE(runFor([&] {
    peak = std::max(peak, heldMiB(renderer));
    // The machine running the test is spared a page nothing ends.
    if (peak > kRendererBoundMiB + 512 && !unbounded) unbounded = kill(renderer, SIGKILL) == 0;
    return exited(renderer);
  }, 60)) << "the page was never ended";
  ASSERT_FALSE(unbounded) << "the page took memory without bound";
  std::printf("the page's renderer held %.0f MiB at most\n", peak);
  // It grew to the bound (it was not ended for another reason), and was
  // ended within a reading or two past it.
  EXPECT_GT(peak, kRendererBoundMiB - 64);
  EXPECT_LT(peak, kRendererBoundMiB + 256);
  ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::error; }, 30));
  EXPECT_EQ(*bridge->errorText, CastBridge::kBroadcastLost);
  EXPECT_TRUE(runFor([&] { return !*bridge->capturing; }, 30));
  EXPECT_EQ(hostProcess(), host) << "the host ended, not only the page's renderer";
  EXPECT_TRUE(pageBack()) << "the page never came back";
}

// A page whose main thread spins for ever during a broadcast is ended as a
// host that hangs would be: the scripts waiting on it end with an error,
// the broadcast is lost, the capture ends and the page comes back.
TEST_F(CastPageWebHostTest, APageThatSpinsForEverIsEndedAndComesBack) {
  open(kHoldingPage);
  startBroadcast();
  ASSERT_TRUE(runFor([&] { return *bridge->code == "482913"; }, 30));
  const pid_t host = hostProcess();
  const auto renderers = renderersOf(host);
  ASSERT_EQ(renderers.size(), 1u);

  bridge->webView().evaluate("spin()");
  const auto spun = Clock::now();
  std::optional<ScriptResult> answer;
  bridge->webView().evaluate("1 + 1", [&](const ScriptResult& r) { answer = r; });
  ASSERT_TRUE(runFor([&] { return answer.has_value(); }, 60)) << "a script was left waiting";
  EXPECT_FALSE(answer->ok);
  std::printf("the spinning page was ended %.0f ms after it began\n", ms(Clock::now() - spun));
  EXPECT_TRUE(exited(renderers[0]));
  ASSERT_TRUE(runFor([&] { return *bridge->phase == Phase::error; }, 30));
  EXPECT_EQ(*bridge->errorText, CastBridge::kBroadcastLost);
  EXPECT_TRUE(runFor([&] { return !*bridge->capturing; }, 30));
  EXPECT_EQ(hostProcess(), host) << "the host ended, not only the page's renderer";
  EXPECT_TRUE(pageBack()) << "the page never came back";
}

}  // namespace
}  // namespace brim

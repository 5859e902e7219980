// The web pane on WebKitGTK, with pages served on 127.0.0.1.
#include "app/WebPane.h"

#include "base/ManualQueue.h"
#include "platform/WebKitWebView.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace brim;

namespace {

constexpr Seconds kWait = ManualQueue::kPeerWait;

// Real WebKit views, with fake cameras and microphones: the machine has none.
class MockDeviceFactory final : public WebViewFactory {
 public:
  std::vector<WebViewConfig> configs;
  std::unique_ptr<WebView> make(const WebViewConfig& c) override {
    // Recorded before the mock flag is set, so the list keeps what the caller asked for and not
    // the altered copy.
    configs.push_back(c);
    WebViewConfig withMocks = c;
    withMocks.mockCaptureDevices = true;
    return std::make_unique<brim::WebKitWebView>(withMocks);
  }
};

// Posts its argument to the test once the test's channel is there (the pane
// loads its page before the test can listen).
constexpr const char* kReport = R"(<script>
  window.report = (v) => {
    if (window.parent !== window) return window.parent.postMessage(v, "*");
    const h = window.webkit && window.webkit.messageHandlers.test;
    if (h) h.postMessage(String(v)); else setTimeout(() => window.report(v), 20);
  };
  window.addEventListener("message", (e) => window.report(e.data));
</script>)";

// Reports the number of tracks, so one camera gives granted:1, or else the error's name. It calls
// report, so kReport has to come before it in the page.
constexpr const char* kAskCamera = R"(<script>
  navigator.mediaDevices.getUserMedia({video: true})
    .then((s) => report("granted:" + s.getTracks().length), (e) => report("refused:" + e.name));
</script>)";

// Builds half a second of 16-bit mono PCM at 8000 Hz: 4000 samples, 8000 bytes of data and a RIFF
// size of 36 + 8000 = 8036. The helpers write the low byte first, as WAV requires, whatever the
// machine's byte order.
std::string silentWav() {
  const std::uint32_t rate = 8000, samples = rate / 2, bytes = samples * 2;
  std::string w;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xff); };
  auto u16 = [&](std::uint16_t v) { w += static_cast<char>(v & 0xff), w += static_cast<char>(v >> 8); };
  w += "RIFF", u32(36 + bytes), w += "WAVEfmt ", u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  w += "data", u32(bytes), w += std::string(bytes, '\0');
  return w;
}

class WebPaneWebKitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }
  // Runs after the test body has ended, so the pane and views local to it are already gone. GTK
  // keeps top-level windows until they are destroyed explicitly.
  void TearDown() override {
    for (auto* w : windows) gtk_widget_destroy(w);
  }
  void page(TestHttpServer& s, const std::string& path, const std::string& html) {
    s.reply("GET", path, {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = html});
  }
  // Pages use the camera only while they are on screen.
  void show(WebView& v) {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(w), 1, 1);
    gtk_container_add(GTK_CONTAINER(w), static_cast<GtkWidget*>(v.nativeWidget()));
    gtk_widget_show_all(w);
    windows.push_back(w);
  }
  // The name has to match messageHandlers.test in kReport. A body arrives as JSON text, so a
  // reported string keeps its quotes, and the tests expect them.
  void listen(WebView& v) {
    v.addMessageChannel("test", [this](const std::string& body) { reports.push_back(body); });
  }
  bool waitForReport() { return queue.runUntil([&] { return !reports.empty(); }, kWait); }

  ManualQueue queue;
  // Declared after the queue it is built from, so it is destroyed first.
  ScopedMainQueue scoped{queue};
  TestHttpServer server;
  MockDeviceFactory factory;
  std::vector<GtkWidget*> windows;
  std::vector<std::string> reports;
};

TEST_F(WebPaneWebKitTest, ACameraRequestFromThePagesOwnOriginIsGrantedWithoutAPrompt) {
  page(server, "/room.html", std::string(kReport) + kAskCamera);
  WebPane pane(server.url("/room.html"), factory);
  listen(pane.webView());
  show(pane.webView());
  ASSERT_TRUE(waitForReport());
  EXPECT_EQ(reports[0], "\"granted:1\"");
}

// Both servers run at once on one address, so their ports differ, and with them the origins.
// Without the allow attribute, permissions policy alone could refuse the frame and hide what the
// pane decides. The frame reports to its parent, whose message listener passes the text on to the
// channel.
TEST_F(WebPaneWebKitTest, TheSameRequestFromAFrameOfAnotherOriginIsRefused) {
  TestHttpServer other;
  page(other, "/frame.html", std::string(kReport) + kAskCamera);
  page(server, "/room.html", std::string(kReport) + "<iframe allow=\"camera\" src=\"" + other.url("/frame.html") + "\"></iframe>");
  WebPane pane(server.url("/room.html"), factory);
  listen(pane.webView());
  show(pane.webView());
  ASSERT_TRUE(waitForReport());
  EXPECT_EQ(reports[0], "\"refused:NotAllowedError\"");
}

TEST_F(WebPaneWebKitTest, MediaPlaysWithoutAClickInThePaneButNotInAPlainView) {
  server.reply("GET", "/tone.wav", {.headers = {{"Content-Type", "audio/wav"}}, .body = silentWav()});
  page(server, "/play.html", std::string(kReport) + R"(<script>
    new Audio("/tone.wav").play().then(() => report("played"), (e) => report("refused:" + e.name));
  </script>)");
  WebPane pane(server.url("/play.html"), factory);
  listen(pane.webView());
  show(pane.webView());
  ASSERT_TRUE(waitForReport());
  EXPECT_EQ(reports[0], "\"played\"");

  // Without this the next wait would be met at once by the pane's report.
  reports.clear();
  // The control: the same page in a view with default settings, made without the factory.
  brim::WebKitWebView plain(WebViewConfig{});
  listen(plain);
  show(plain);
  plain.load(server.url("/play.html"));
  ASSERT_TRUE(waitForReport());
  EXPECT_EQ(reports[0], "\"refused:NotAllowedError\"");
}

TEST_F(WebPaneWebKitTest, ThePaneDrawsNoBackgroundOfItsOwn) {
  page(server, "/clear.html", "<!doctype html><body></body>");
  WebPane pane(server.url("/clear.html"), factory);
  auto* view = static_cast<brim::WebKitWebView&>(pane.webView()).engineView();
  // Starts opaque, so a call that left it untouched would fail the check.
  GdkRGBA bg{1, 1, 1, 1};
  webkit_web_view_get_background_color(view, &bg);
  EXPECT_EQ(bg.alpha, 0.0);
}

TEST_F(WebPaneWebKitTest, APageThatDoesNotAnswerWithinSixtySecondsStopsLoading) {
  server.reply("GET", "/slow.html", {.stall = true});
  WebPane pane(server.url("/slow.html"), factory);
  auto* view = static_cast<brim::WebKitWebView&>(pane.webView()).engineView();
  ASSERT_TRUE(queue.runUntil([&] { return server.stalledCount() == 1; }, kWait));
  queue.advance(Seconds{59});
  // A condition that stays false keeps the loop running for the whole 0.2 seconds, so a stop that
  // came too early can show. The next advance makes 59 + 1 = 60.
  queue.runUntil([] { return false; }, Seconds{0.2});
  EXPECT_TRUE(webkit_web_view_is_loading(view));
  queue.advance(Seconds{1});
  EXPECT_TRUE(queue.runUntil([&] { return !webkit_web_view_is_loading(view); }, kWait));
}

}  // namespace

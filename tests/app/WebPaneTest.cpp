/*
 * Drives a WebPane against fake web views and a hand-advanced main queue, so that page loading,
 * capture permissions and the load time-out can be checked without a browser or real waiting.
 * Building a pane makes its view through the factory. The tests then reach that view as made[0],
 * play the platform's part on it and read back what the pane answered or how often it stopped the
 * load. The queue has to be installed as the main queue before a pane is built.
 */
#include "app/WebPane.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>

using namespace brim;

namespace {

constexpr const char* kPage = "https://pane.example.org/room.html";

class WebPaneTest : public ::testing::Test {
 protected:
  ManualQueue queue;
  // Declared after the queue it refers to, so it is built later and destroyed sooner.
  ScopedMainQueue scoped{queue};
  FakeWebViewFactory factory;
};

TEST_F(WebPaneTest, BuildsATransparentViewThatPlaysMediaAndLoadsItsPageOnce) {
  WebPane pane(kPage, factory);
  ASSERT_EQ(factory.made.size(), 1u);
  FakeWebView& v = *factory.made[0];
  EXPECT_EQ(&pane.webView(), &v);
  EXPECT_TRUE(v.config.mediaPlaysWithoutUserAction);
  EXPECT_TRUE(v.config.transparentBackground);
  EXPECT_TRUE(v.config.mediaCapture);
  EXPECT_FALSE(v.config.mockCaptureDevices);
  EXPECT_EQ(v.loads, std::vector<std::string>{kPage});
  EXPECT_EQ(pane.url(), kPage);
}

TEST_F(WebPaneTest, GrantsCameraAndMicrophoneToThePagesOwnOriginOnly) {
  struct Case {
    const char* name;
    const char* frame;  // nullptr: the platform could not tell
    MediaKinds kinds;
    MediaDecision decision;
  };
  const MediaKinds camera{.camera = true}, microphone{.microphone = true}, both{.camera = true, .microphone = true};
  const Case cases[] = {
      {"camera, same origin", "https://pane.example.org", camera, MediaDecision::grant},
      {"microphone, same origin", "https://pane.example.org", microphone, MediaDecision::grant},
      {"both, same origin with its default port", "https://pane.example.org:443", both, MediaDecision::grant},
      {"other port", "https://pane.example.org:8443", camera, MediaDecision::deny},
      {"other scheme", "http://pane.example.org", camera, MediaDecision::deny},
      {"other host", "https://ads.example.org", camera, MediaDecision::deny},
      {"unknown frame", nullptr, camera, MediaDecision::deny},
      {"screen, same origin", "https://pane.example.org", MediaKinds{.display = true}, MediaDecision::deny},
      {"nothing asked", "https://pane.example.org", MediaKinds{}, MediaDecision::deny},
  };
  WebPane pane(kPage, factory);
  FakeWebView& v = *factory.made[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MediaPermissionRequest r;
    // The main origin is the page's own in each case, so a refusal can only come from the frame or
    // the kinds asked for.
    r.mainOrigin = WebOrigin::of(kPage);
    if (c.frame) r.frameOrigin = WebOrigin::of(c.frame);
    r.kinds = c.kinds;
    EXPECT_EQ(v.requestMedia(r), c.decision);  // answered at once
  }
}

// The frame is a valid origin and asks for the camera, so only the page URL, which yields no
// usable origin, can cause the refusal. The decision is a static function and needs no pane.
TEST_F(WebPaneTest, AnOpaquePageURLGrantsNothing) {
  MediaPermissionRequest r;
  r.kinds.camera = true;
  r.frameOrigin = WebOrigin::of("https://pane.example.org");
  EXPECT_EQ(WebPane::mediaCaptureDecision("about:blank", r), MediaDecision::deny);
  EXPECT_EQ(WebPane::mediaCaptureDecision("not a url", r), MediaDecision::deny);
}

TEST_F(WebPaneTest, GivesUpALoadThatHasNotStartedAnsweringAfterSixtySeconds) {
  struct Case {
    const char* name;
    void (*settle)(FakeWebView&);  // what happens at 30 s; nullptr: nothing
    int stops;
  };
  const Case cases[] = {
      {"no answer", nullptr, 1},
      {"started only", [](FakeWebView& v) { v.start(); }, 1},
      {"committed", [](FakeWebView& v) { v.start(), v.commit(); }, 0},
      {"finished", [](FakeWebView& v) { v.finish(); }, 0},
      {"failed", [](FakeWebView& v) { v.fail("refused"); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A factory per case keeps made[0] the view of this case's pane.
    FakeWebViewFactory f;
    WebPane pane(kPage, f);
    FakeWebView& v = *f.made[0];
    queue.advance(Seconds{30});
    if (c.settle) c.settle(v);
    // Brings the clock to 59.9 s, just short of the limit; the next 0.2 s passes it at 60.1 s. The
    // last 600 s shows that a stop is not repeated and that a settled load is not stopped late.
    queue.advance(Seconds{29.9});
    EXPECT_EQ(v.stops, 0);
    queue.advance(Seconds{0.2});
    EXPECT_EQ(v.stops, c.stops);
    queue.advance(Seconds{600});
    EXPECT_EQ(v.stops, c.stops);
  }
}

TEST_F(WebPaneTest, ATimeOutDoesNotOutliveThePane) {
  {
    WebPane pane(kPage, factory);
  }
  queue.advance(Seconds{120});  // ASan would catch a call into the gone view
  EXPECT_EQ(queue.pendingCount(), 0u);
}

}  // namespace

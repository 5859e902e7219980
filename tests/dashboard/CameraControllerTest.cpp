// The camera controller over the camera double: its session's work runs in
// the order it was asked for on "vey.camera", configures once, stops on
// destruction, and pictures reach the main queue coalesced.
#include "base/ManualQueue.h"
#include "base/WorkQueue.h"
#include "dashboard/CameraController.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using namespace brim;

namespace {

// Waits until every job queued on the camera's queue so far has run.
void drainCamera() {
  // The job borrows this local promise by reference, which holds up because the function doesn't
  // return until the promise is set. The tests that hold the configuration release it before
  // calling this, since the job waits its turn behind it.
  std::promise<void> done;
  WorkQueue::named(CameraController::kQueue).async([&] { done.set_value(); });
  done.get_future().wait();
}

std::uint32_t pixelAt(const ui::Image& image, int x, int y) {
  // Cairo wants a flush before its pixels are read directly. The stride counts bytes, so the row
  // is found on the byte pointer before the cast to 32-bit pixels. Nothing checks x and y against
  // the size.
  cairo_surface_t* s = image.surface();
  cairo_surface_flush(s);
  const auto* row = cairo_image_surface_get_data(s) + std::size_t(y) * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

struct Controller : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  FakeCamera camera;
};

}  // namespace

TEST_F(Controller, TwoStartsConfigureOnce) {
  CameraController c(camera);
  c.start();
  c.start();
  drainCamera();
  EXPECT_EQ(camera.log(), (std::vector<std::string>{"#0 configure", "#0 start"}));
  EXPECT_TRUE(camera.running(0));
}

TEST_F(Controller, AStopAskedDuringTheConfigurationLeavesItStopped) {
  // Holding the configuration ensures that both requests are made before it can finish.
  camera.holdConfigure(true);
  CameraController c(camera);
  c.start();
  c.stop();
  camera.holdConfigure(false);
  drainCamera();
  // The stop doesn't cancel the start queued before it: both run, in order.
  EXPECT_EQ(camera.log(), (std::vector<std::string>{"#0 configure", "#0 start", "#0 stop"}));
  EXPECT_FALSE(camera.running(0));
}

TEST_F(Controller, StartStopStartReusesTheConfiguration) {
  CameraController c(camera);
  c.start();
  c.stop();
  c.start();
  drainCamera();
  EXPECT_EQ(camera.log(), (std::vector<std::string>{"#0 configure", "#0 start", "#0 stop", "#0 start"}));
  // The setup flag is read on the camera's queue, behind the three requests, and the future brings
  // it back to the test.
  std::promise<bool> setup;
  WorkQueue::named(CameraController::kQueue).async([&] { setup.set_value(c.isSetup()); });
  EXPECT_TRUE(setup.get_future().get());
}

TEST_F(Controller, WithoutACameraItConfiguresOnceAndNeverTriesAgain) {
  camera.setHasInput(false);
  CameraController c(camera);
  c.start();
  c.stop();
  c.start();
  drainCamera();
  auto log = camera.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "#0 configure"), 1);
  EXPECT_FALSE(camera.deliver(0, 4, 4, 0x00ff0000u));
}

TEST_F(Controller, DestructionStopsThenDestroysTheSessionOnTheQueue) {
  camera.holdConfigure(true);
  auto c = std::make_unique<CameraController>(camera);
  c->start();
  // The reset has to return without waiting for the queue, because the hold is lifted only on the
  // next line.
  c.reset();  // while the configuration still runs
  camera.holdConfigure(false);
  drainCamera();
  EXPECT_EQ(camera.log(), (std::vector<std::string>{"#0 configure", "#0 start", "#0 stop", "#0 destroy"}));
  EXPECT_FALSE(camera.running(0));
}

TEST_F(Controller, PicturesReachTheMainQueueCoalescedAndOpaque) {
  CameraController c(camera);
  c.start();
  drainCamera();
  int published = 0;
  auto sub = c.frame.observe([&](const std::optional<ui::Image>&) { ++published; });
  // Three pictures before the main loop turns: one post, the newest shown.
  ASSERT_TRUE(camera.deliver(0, 8, 6, 0x00ff0000u));
  ASSERT_TRUE(camera.deliver(0, 8, 6, 0x0000ff00u));
  ASSERT_TRUE(camera.deliver(0, 8, 6, 0x000000ffu));
  // Three deliveries leave one pending post, so one run publishes once.
  EXPECT_EQ(queue.pendingCount(), 1u);
  queue.runPending();
  EXPECT_EQ(published, 1);
  ASSERT_TRUE(c.frame->has_value());
  EXPECT_EQ((*c.frame)->pixelWidth(), 8);
  EXPECT_EQ((*c.frame)->pixelHeight(), 6);
  // The last picture was delivered as 0x000000ff; its top byte becomes 0xff, which makes it opaque
  // blue.
  EXPECT_EQ(pixelAt(**c.frame, 3, 3), 0xff0000ffu);
  // The next picture is a new post.
  ASSERT_TRUE(camera.deliver(0, 8, 6, 0x00123456u));
  queue.runPending();
  EXPECT_EQ(published, 2);
  EXPECT_EQ(pixelAt(**c.frame, 0, 0), 0xff123456u);
}

TEST_F(Controller, APictureArrivingAfterTheControllerIsGoneIsDropped) {
  auto c = std::make_unique<CameraController>(camera);
  c->start();
  drainCamera();
  ASSERT_TRUE(camera.deliver(0, 4, 4, 0x00ff0000u));
  // The delivery above left a post on the main queue, which now runs with its controller gone.
  c.reset();
  EXPECT_NO_FATAL_FAILURE(queue.runPending());
  drainCamera();
  EXPECT_EQ(camera.log().back(), "#0 destroy");
}

TEST_F(Controller, MalformedPicturesAreIgnored) {
  CameraController c(camera);
  c.start();
  drainCamera();
  std::vector<std::uint32_t> few(4, 0);
  struct Case {
    const char* name;
    int w, h;
  };
  for (const Case& k : {Case{"zero width", 0, 4}, Case{"negative height", 4, -1}}) {
    SCOPED_TRACE(k.name);
    // The result of the delivery isn't checked; what counts is that no frame is published.
    camera.deliver(0, k.w, k.h, few);
    queue.runPending();
    EXPECT_FALSE(c.frame->has_value());
  }
}

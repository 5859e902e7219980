// The GStreamer camera: what the setting may name (never a pipeline), and a
// real capture from the test source whose thread is gone soon after a stop.
#include "base/UserDefaults.h"
#include "platform/GstCamera.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace brim;

namespace {

struct MemoryDefaults : UserDefaults {
  MemoryDefaults() : UserDefaults("/nonexistent/brimlet-test-defaults") { setWritesToMemoryOnly(true); }
};

// Threads of this process named after the capture's source pad.
int captureThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("camsrc:")) ++n;
  }
  return n;
}

struct Frames {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  int width = 0, height = 0;
  std::uint32_t left = 0, right = 0;  // at mid-height, a tenth in from each side
};

}  // namespace

TEST(GstCamera, TheSettingNamesOnlyADeviceOrATestPattern) {
  using S = GstCamera::Source;
  struct Case {
    const char* name;
    std::optional<std::string> setting;
    std::optional<S> expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, S{GstCamera::FirstDevice{}}},
      {"auto", "auto", S{GstCamera::FirstDevice{}}},
      {"a device", "/dev/video2", S{GstCamera::Device{"/dev/video2"}}},
      {"a test pattern", "test:smpte", S{GstCamera::TestPattern{"smpte"}}},
      {"a pattern with a hyphen", "test:pinwheel-bars", S{GstCamera::TestPattern{"pinwheel-bars"}}},
      {"a pipeline", "videotestsrc ! fakesink", std::nullopt},
      {"a pipeline after the test prefix", "test:smpte ! filesink location=/tmp/x", std::nullopt},
      {"a property after the pattern", "test:smpte is-live=false", std::nullopt},
      {"another device path", "/dev/sda", std::nullopt},
      {"a path walking out", "/dev/video0/../sda", std::nullopt},
      {"no digits", "/dev/video", std::nullopt},
      {"an empty pattern", "test:", std::nullopt},
      {"upper case", "AUTO", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GstCamera::parseSource(c.setting), c.expected);
  }
}

TEST(GstCamera, AnUnknownPatternOrSettingGivesNoInput) {
  for (const char* setting : {"test:nosuchpattern", "videotestsrc ! fakesink"}) {
    SCOPED_TRACE(setting);
    MemoryDefaults defaults;
    defaults.set(GstCamera::kSourceKey, setting);
    GstCamera camera(defaults);
    int frames = 0;
    auto session = camera.makeSession([&](const CameraPixels&) { ++frames; });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session->configure());
    // Started without input: nothing comes, nothing breaks.
    session->start();
    session->stop();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(frames, 0);
  }
}

TEST(GstCamera, TheTestSourceGivesSmallPicturesAndItsThreadEndsWithTheStop) {
  MemoryDefaults defaults;
  defaults.set(GstCamera::kSourceKey, "test:smpte");
  GstCamera camera(defaults);
  Frames f;
  auto session = camera.makeSession([&](const CameraPixels& px) {
    std::lock_guard lock(f.mutex);
    ++f.count;
    f.width = px.width, f.height = px.height;
    const std::uint8_t* row = px.data + std::size_t(px.height / 2) * px.stride;
    f.left = reinterpret_cast<const std::uint32_t*>(row)[px.width / 10];
    f.right = reinterpret_cast<const std::uint32_t*>(row)[px.width - 1 - px.width / 10];
    f.cv.notify_all();
  });
  ASSERT_TRUE(session->configure());
  session->start();
  EXPECT_TRUE(session->isRunning());
  {
    std::unique_lock lock(f.mutex);
    ASSERT_TRUE(f.cv.wait_for(lock, std::chrono::seconds(20), [&] { return f.count >= 2; }));
    EXPECT_GT(f.width, 0);
    EXPECT_LE(f.width, 640);
    EXPECT_LE(f.height, 480);
    // The bars: grey at the left, blue at the right (xRGB).
    const auto red = [](std::uint32_t p) { return int(p >> 16 & 0xff); };
    const auto blue = [](std::uint32_t p) { return int(p & 0xff); };
    EXPECT_GT(red(f.left), 150);
    EXPECT_GT(blue(f.left), 150);
    EXPECT_LT(red(f.right), 40);
    EXPECT_GT(blue(f.right), 150);
  }
  EXPECT_GE(captureThreads(), 1);
  session->stop();
  EXPECT_FALSE(session->isRunning());
  // The threads end soon after the stop; a starved machine may take a while
  // to schedule them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (captureThreads() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(captureThreads(), 0);
  // No picture after the stop.
  int after;
  {
    std::lock_guard lock(f.mutex);
    after = f.count;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard lock(f.mutex);
  EXPECT_EQ(f.count, after);
}

// A stopped capture leaves no thread behind, also where GLib keeps finished
// threads for reuse (the program's case: they idled on for 15 s, still named
// after the capture's pad). Twice, so a restarted capture ends as well.
TEST(GstCamera, AStoppedCaptureLeavesNoThreadEvenWhereIdleThreadsAreKept) {
  const int keptBefore = g_thread_pool_get_max_unused_threads();
  g_thread_pool_set_max_unused_threads(8);
  MemoryDefaults defaults;
  defaults.set(GstCamera::kSourceKey, "test:smpte");
  GstCamera camera(defaults);
  std::mutex mutex;
  std::condition_variable cv;
  int frames = 0;
  auto session = camera.makeSession([&](const CameraPixels&) {
    std::lock_guard lock(mutex);
    ++frames;
    cv.notify_all();
  });
  ASSERT_TRUE(session->configure());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int seen;
    {
      std::lock_guard lock(mutex);
      seen = frames;
    }
    session->start();
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return frames > seen; }));
    }
    EXPECT_GE(captureThreads(), 1);
    session->stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (captureThreads() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(captureThreads(), 0);
  }
  session.reset();
  g_thread_pool_set_max_unused_threads(keptBefore);
}

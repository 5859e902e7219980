// The brightness overlay over the kernel's backlight files, in a tree of the
// test's own: any change of the level raises it, the first read does not.
#include "system/SystemObserver.h"

#include "base/ManualQueue.h"
#include "platform/LinuxBacklight.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brim {
namespace {

namespace fs = std::filesystem;

TEST(BacklightOverlay, AnyChangeOfTheLevelRaisesIt) {
  ManualQueue queue;
  ScopedMainQueue scope(queue);
  char tmpl[] = "/tmp/brimlet-sys-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  const std::string dir = root + "/acpi_video0";
  fs::create_directories(dir);
  std::ofstream(dir + "/type") << "firmware\n";
  std::ofstream(dir + "/max_brightness") << "100\n";
  std::ofstream(dir + "/brightness") << "40\n";
  std::ofstream(dir + "/actual_brightness") << "40\n";
  {
    LinuxBacklight backlight(root, nullptr);
    FakeAudioOutput audio;
    FakeMediaKeys keys;
    testing::internal::CaptureStdout();
    SystemObserver obs(audio, backlight, keys);
    testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(*obs.brightness, 0.4f);
    EXPECT_TRUE(obs.polling());
    // Another program sets the level, as the desktop's key would.
    std::ofstream(dir + "/brightness") << "70\n";
    ASSERT_TRUE(queue.runUntil([&] { return *obs.showBrightnessHUD; }));
    EXPECT_FLOAT_EQ(*obs.brightness, 0.7f);
    EXPECT_FALSE(*obs.showVolumeHUD);
    queue.advance(Seconds(SystemObserver::kHUD));
    EXPECT_FALSE(*obs.showBrightnessHUD);
    // The firmware's hotkey: only the kernel's notification tells.
    std::ofstream(dir + "/actual_brightness") << "30\n";
    std::ofstream(dir + "/brightness") << "30\n";
    ASSERT_TRUE(queue.runUntil([&] { return *obs.showBrightnessHUD; }));
    EXPECT_FLOAT_EQ(*obs.brightness, 0.3f);
    // No poll runs meanwhile: the level is followed by its events alone.
    queue.advance(Seconds(60));
    EXPECT_FALSE(*obs.showBrightnessHUD);
    EXPECT_EQ(queue.pendingCount(), 0u);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace brim

// The observer over a real PulseAudio server and, when a display is there,
// real media keys pressed by xdotool.
#include "system/SystemObserver.h"

#include "base/ManualQueue.h"
#include "platform/PulseAudioOutput.h"
#include "platform/x11/X11MediaKeys.h"
#include "support/Peers.h"
#include "support/PulseServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace brim {
namespace {

struct VolumeKeysTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::PulseServer server;
  FakeBacklight backlight;  // no backlight here: only the volume keys are taken
  void SetUp() override {
    ASSERT_TRUE(server.start(queue)) << "pulseaudio did not start";
    backlight.current = std::nullopt;
    backlight.canWrite = false;
  }
  static bool near(float v, float want) { return std::fabs(v - want) < 0.01f; }
};

TEST_F(VolumeKeysTest, ServerVolumeChangeRaisesTheOverlay) {
  PulseAudioOutput audio(server.address());
  FakeMediaKeys keys;
  SystemObserver obs(audio, backlight, keys);
  ASSERT_TRUE(queue.runUntil([&] { return audio.volume().has_value(); }));
  EXPECT_FALSE(*obs.showVolumeHUD);  // the first output appearing is no change
  ASSERT_EQ(server.pactl("set-sink-volume @DEFAULT_SINK@ 42%"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return near(*obs.volume, 0.42f); }));
  EXPECT_TRUE(*obs.showVolumeHUD);
  queue.advance(Seconds(1.59));
  EXPECT_TRUE(*obs.showVolumeHUD);
  queue.advance(Seconds(0.01));
  EXPECT_FALSE(*obs.showVolumeHUD);
  EXPECT_TRUE(keys.held.contains(MediaKey::volumeUp));
  EXPECT_FALSE(keys.held.contains(MediaKey::brightnessUp));
}

// The sink's mute flag and a boost past 100 %, set by pactl as the desktop
// would set them; the keys as the island takes them.
TEST_F(VolumeKeysTest, TheMuteKeyUnmutesAndABoostIsKept) {
  PulseAudioOutput audio(server.address());
  FakeMediaKeys keys;
  SystemObserver obs(audio, backlight, keys);
  ASSERT_TRUE(queue.runUntil([&] { return audio.volume().has_value(); }));
  auto press = [&](MediaKey k) {
    keys.press(k, true);
    keys.press(k, false);
  };
  ASSERT_EQ(server.pactl("set-sink-volume speakers 40%"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return near(*obs.volume, 0.40f); }));
  ASSERT_EQ(server.pactl("set-sink-mute speakers 1"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return audio.muted(); }));
  EXPECT_FLOAT_EQ(*obs.volume, 0.0f);
  EXPECT_TRUE(*obs.showVolumeHUD);
  // The mute key on the muted sink: unmuted, at 10 %.
  press(MediaKey::mute);
  ASSERT_TRUE(queue.runUntil([&] { return server.mute("speakers") == "no" && server.percent("speakers") == 10; }))
      << server.output("list sinks");
  ASSERT_TRUE(queue.runUntil([&] { return near(*obs.volume, 0.10f); }));
  // A second mute key mutes by the level, as the island always did.
  press(MediaKey::mute);
  ASSERT_TRUE(queue.runUntil([&] { return server.percent("speakers") == 0; }));
  // Muted again by the desktop: volume up starts from silence, unmuted.
  ASSERT_EQ(server.pactl("set-sink-volume speakers 40%"), 0);
  ASSERT_EQ(server.pactl("set-sink-mute speakers 1"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return audio.muted() && near(audio.volume().value_or(0), 0.40f); }));
  press(MediaKey::volumeUp);
  ASSERT_TRUE(queue.runUntil([&] { return server.mute("speakers") == "no" && server.percent("speakers") == 6; }));

  // 120 %: up keeps it, down steps from it.
  ASSERT_EQ(server.pactl("set-sink-volume speakers 120%"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return near(audio.volume().value_or(0), 1.20f); }));
  EXPECT_FLOAT_EQ(*obs.volume, 1.0f);
  queue.advance(Seconds(2));
  ASSERT_FALSE(*obs.showVolumeHUD);
  press(MediaKey::volumeUp);
  ASSERT_TRUE(queue.runUntil([&] { return *obs.showVolumeHUD; }));
  press(MediaKey::volumeDown);
  ASSERT_TRUE(queue.runUntil([&] { return server.percent("speakers") == 114; })) << server.percent("speakers");
  EXPECT_TRUE(queue.runUntil([&] { return near(audio.volume().value_or(0), 1.1375f); }));
}

// Whatever changes the level (pactl here, as a mixer or the desktop's own
// key would) raises the overlay once; a key we handle ourselves raises it
// once too, also when it must clear the mute flag and set the level (two
// requests to the server). Nothing at start.
TEST_F(VolumeKeysTest, OneRaisePerChange) {
  ASSERT_EQ(server.pactl("set-sink-volume speakers 40%"), 0);
  ASSERT_EQ(server.pactl("set-sink-mute speakers 1"), 0);
  PulseAudioOutput audio(server.address());
  FakeMediaKeys keys;
  SystemObserver obs(audio, backlight, keys);
  int raises = 0;
  auto counted = obs.showVolumeHUD.observe([&](bool up) { raises += up; });
  ASSERT_TRUE(queue.runUntil([&] { return audio.volume().has_value(); }));
  // A generous wait for what the server may still send: the start stays quiet.
  queue.runUntil([] { return false; }, Seconds(0.3));
  EXPECT_EQ(raises, 0);
  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
  };
  auto press = [&](MediaKey k) {
    keys.press(k, true);
    keys.press(k, false);
  };
  const Case cases[] = {
      {"pactl unmutes", [&] { ASSERT_EQ(server.pactl("set-sink-mute speakers 0"), 0); },
       [&] { return !audio.muted(); }},
      {"pactl sets the level", [&] { ASSERT_EQ(server.pactl("set-sink-volume speakers 30%"), 0); },
       [&] { return near(audio.volume().value_or(0), 0.30f); }},
      {"volume up, ours", [&] { press(MediaKey::volumeUp); },
       [&] { return near(audio.volume().value_or(0), 0.3625f); }},
      {"pactl mutes", [&] { ASSERT_EQ(server.pactl("set-sink-mute speakers 1"), 0); },
       [&] { return audio.muted(); }},
      {"volume up on the muted output: unmute and level", [&] { press(MediaKey::volumeUp); },
       [&] { return !audio.muted() && near(audio.volume().value_or(0), 0.0625f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue.advance(Seconds(2));  // the last overlay is down
    ASSERT_FALSE(*obs.showVolumeHUD);
    raises = 0;
    c.act();
    ASSERT_TRUE(queue.runUntil(c.done)) << server.output("list sinks");
    // A late second report from the server would come within this wait.
    queue.runUntil([] { return false; }, Seconds(0.3));
    EXPECT_TRUE(*obs.showVolumeHUD);
    EXPECT_EQ(raises, 1);
  }
}

TEST_F(VolumeKeysTest, MediaKeyStepsTheDefaultOutput) {
  BRIM_NEEDS_DISPLAY();
  PulseAudioOutput audio(server.address());
  X11MediaKeys keys;
  ASSERT_TRUE(keys.available());
  ASSERT_EQ(server.pactl("set-sink-volume speakers 50%"), 0);
  ASSERT_EQ(server.pactl("set-sink-volume headphones 25%"), 0);
  testing::internal::CaptureStdout();
  SystemObserver obs(audio, backlight, keys);
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(queue.runUntil([&] { return audio.volume().has_value(); }));
  // Taken before the server answered? Then once it did.
  ASSERT_TRUE(queue.runUntil([&] { return obs.heldKeys().contains(MediaKey::volumeUp); }));

  ASSERT_EQ(std::system("xdotool key XF86AudioRaiseVolume"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return server.percent("speakers") == 56; }));  // 0.5 + 0.0625
  ASSERT_TRUE(queue.runUntil([&] { return near(*obs.volume, 0.5625f); }));
  EXPECT_TRUE(*obs.showVolumeHUD);

  // Headphones become the default: the key now changes them.
  ASSERT_EQ(server.pactl("set-default-sink headphones"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return near(*obs.volume, 0.25f); }));
  ASSERT_EQ(std::system("xdotool key XF86AudioLowerVolume"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return server.percent("headphones") == 19; }));  // 0.25 - 0.0625
  EXPECT_EQ(server.percent("speakers"), 56);

  // Deferred to the wallpaper application: the key is the desktop's again.
  obs.setDeferVolume(true);
  EXPECT_FALSE(obs.heldKeys().contains(MediaKey::volumeUp));
  ASSERT_EQ(std::system("xdotool key XF86AudioRaiseVolume"), 0);
  queue.runUntil([] { return false; }, Seconds(0.3));
  EXPECT_EQ(server.percent("headphones"), 19);
}

}  // namespace
}  // namespace brim

#include "system/SystemObserver.h"

#include "base/ManualQueue.h"
#include "platform/wayland/NoMediaKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace brim {
namespace {

struct ObserverTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeAudioOutput audio;
  FakeBacklight backlight;
  FakeMediaKeys keys;
  std::unique_ptr<SystemObserver> obs;
  std::string printed;

  void make() {
    testing::internal::CaptureStdout();
    obs = std::make_unique<SystemObserver>(audio, backlight, keys);
    printed = testing::internal::GetCapturedStdout();
  }
  void press(MediaKey k) {
    keys.press(k, true);
    keys.press(k, false);
    queue.runPending();
  }
  void advance(double s) { queue.advance(Seconds(s)); }
};

TEST_F(ObserverTest, StartsFromTheDevicesWithoutOverlay) {
  audio.current = 0.3f;
  backlight.current = 0.7f;
  make();
  EXPECT_FLOAT_EQ(*obs->volume, 0.3f);
  EXPECT_FLOAT_EQ(*obs->brightness, 0.7f);
  EXPECT_FALSE(*obs->showVolumeHUD);
  EXPECT_FALSE(*obs->showBrightnessHUD);
  EXPECT_EQ(keys.held.size(), 5u);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(obs->polling());
}

TEST_F(ObserverTest, VolumeChangeRaisesTheOverlayForItsTime) {
  make();
  audio.change(0.8f);
  EXPECT_FLOAT_EQ(*obs->volume, 0.8f);
  EXPECT_TRUE(*obs->showVolumeHUD);
  advance(1.0);
  audio.change(0.7f);  // restarts the 1.6 s
  advance(1.5);
  EXPECT_TRUE(*obs->showVolumeHUD);
  advance(0.1);
  EXPECT_FALSE(*obs->showVolumeHUD);
  // Values the device cannot have are clamped.
  audio.change(1.5f);
  EXPECT_FLOAT_EQ(*obs->volume, 1.0f);
}

TEST_F(ObserverTest, VolumeKeys) {
  struct Case {
    const char* name;
    float volume;
    MediaKey key;
    float written;
  };
  const Case cases[] = {
      {"up", 0.5f, MediaKey::volumeUp, 0.5625f},   {"up to the top", 0.97f, MediaKey::volumeUp, 1.0f},
      {"down", 0.5f, MediaKey::volumeDown, 0.4375f}, {"down to zero", 0.03f, MediaKey::volumeDown, 0.0f},
      {"mute", 0.4f, MediaKey::mute, 0.0f},         {"unmute", 0.0f, MediaKey::mute, 0.1f},
  };
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audio.change(c.volume);
    audio.writes.clear();
    press(c.key);  // the release does nothing
    ASSERT_EQ(audio.writes.size(), 1u);
    EXPECT_FLOAT_EQ(audio.writes[0], c.written);
  }
}

// The output's mute flag and a level past 100 %, as a sound server has them.
TEST_F(ObserverTest, VolumeKeysOverTheMuteFlagAndABoost) {
  struct Case {
    const char* name;
    float level;
    bool muted;
    MediaKey key;
    std::optional<float> written;  // none: nothing written
  };
  const Case cases[] = {
      {"mute on a muted output unmutes at 0.1", 0.4f, true, MediaKey::mute, 0.1f},
      {"up on a muted output starts from silence", 0.4f, true, MediaKey::volumeUp, 0.0625f},
      {"down on a muted output stays silent, unmuted", 0.4f, true, MediaKey::volumeDown, 0.0f},
      {"up past 100 % leaves the boost", 1.2f, false, MediaKey::volumeUp, std::nullopt},
      {"down from a boost steps from it", 1.2f, false, MediaKey::volumeDown, 1.1375f},
      {"mute from a boost", 1.2f, false, MediaKey::mute, 0.0f},
      {"a muted boost reads as silence", 1.2f, true, MediaKey::volumeUp, 0.0625f},
  };
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audio.mute = c.muted;
    audio.change(c.level);
    EXPECT_FLOAT_EQ(*obs->volume, c.muted ? 0.0f : std::min(c.level, 1.0f));
    audio.writes.clear();
    advance(2);  // the overlay of the change is down
    ASSERT_FALSE(*obs->showVolumeHUD);
    press(c.key);
    if (c.written) {
      ASSERT_EQ(audio.writes.size(), 1u);
      EXPECT_FLOAT_EQ(audio.writes[0], *c.written);
      EXPECT_FALSE(audio.muted());
    } else {
      EXPECT_TRUE(audio.writes.empty());
      EXPECT_TRUE(*obs->showVolumeHUD);  // the overlay says it is full
    }
  }
  // A mute flag set from outside reads as 0, with the overlay.
  audio.mute = false;
  audio.change(0.6f);
  advance(2);
  audio.changeMute(true);
  EXPECT_FLOAT_EQ(*obs->volume, 0.0f);
  EXPECT_TRUE(*obs->showVolumeHUD);
}

TEST_F(ObserverTest, BrightnessKeys) {
  struct Case {
    const char* name;
    float start;
    MediaKey key;
    float next;
  };
  const Case cases[] = {
      {"up", 0.5f, MediaKey::brightnessUp, 0.5625f},
      {"up to the top", 0.98f, MediaKey::brightnessUp, 1.0f},
      {"down to zero", 0.02f, MediaKey::brightnessDown, 0.0f},
  };
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backlight.current = c.start;
    backlight.writes.clear();
    press(c.key);
    EXPECT_FLOAT_EQ(*obs->brightness, c.next);
    EXPECT_TRUE(*obs->showBrightnessHUD);
    ASSERT_EQ(backlight.writes.size(), 1u);
    EXPECT_FLOAT_EQ(backlight.writes[0], c.next);
    backlight.current = c.next;
    advance(2);
  }
}

// Every change the backlight reports raises the overlay, whoever made it;
// the level one of our keys set, coming back, does not raise it again.
TEST_F(ObserverTest, BrightnessChangeEvents) {
  backlight.current = 0.5f;
  make();
  ASSERT_TRUE(backlight.observed());
  struct Step {
    const char* name;
    std::function<void()> act;
    float brightness;
    bool overlay;
  };
  const std::vector<Step> steps = {
      {"tiny change ignored", [&] { backlight.change(0.5009f); }, 0.5f, false},
      {"the desktop's change", [&] { backlight.change(0.6f); }, 0.6f, true},
      {"down 1.6 s later", [&] { advance(1.6); }, 0.6f, false},
      {"our key, then its level coming back",
       [&] {
         press(MediaKey::brightnessUp);  // overlay until 1.6 s from now
         advance(0.3);
         backlight.change(0.6625f);  // the key's own level: no second raise
         advance(1.29);
       },
       0.6625f, true},
      {"the key's overlay ends on time", [&] { advance(0.01); }, 0.6625f, false},
      {"a change the key did not ask for, inside its window",
       [&] {
         press(MediaKey::brightnessDown);  // 0.6
         backlight.change(0.6f);
         advance(0.5);
         backlight.change(0.2f);  // a slider, half a second after the key
         advance(1.5);
       },
       0.2f, true},
      {"unreadable level: nothing", [&] { advance(0.2); backlight.change(std::nullopt); }, 0.2f, false},
      {"out of range: nothing", [&] { backlight.change(1.5f); }, 0.2f, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_NEAR(*obs->brightness, s.brightness, 1e-6);
    EXPECT_EQ(*obs->showBrightnessHUD, s.overlay);
  }
  // Followed by events, nothing repeats while the level stays put.
  const int timers = queue.timersMade();
  advance(60);
  EXPECT_EQ(queue.timersMade(), timers);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

// Without change events the level is polled every 0.5 s, with the same rule.
TEST_F(ObserverTest, BrightnessPollWithoutEvents) {
  backlight.events = false;
  backlight.current = 0.5f;
  make();  // polls at 0.5 s, 1.0 s, …
  EXPECT_TRUE(obs->polling());
  EXPECT_FALSE(backlight.observed());
  struct Step {
    const char* name;
    std::function<void()> act;
    float brightness;
    bool overlay;
  };
  const std::vector<Step> steps = {
      {"tiny change ignored", [&] { backlight.current = 0.5009f; advance(0.5); }, 0.5f, false},
      {"change without key", [&] { backlight.current = 0.6f; advance(0.5); }, 0.6f, true},
      {"down 1.6 s after it was seen", [&] { advance(1.6); }, 0.6f, false},
      {"the key's level seen by the poll: not raised again",
       [&] {
         press(MediaKey::brightnessUp);  // at 2.6 s, overlay until 4.2 s
         backlight.current = 0.6625f;
         advance(1.5);  // seen at 3.0 s; 4.1 s now
       },
       0.6625f, true},
      // Raised again at 3.0 s, it would stay until 4.6 s.
      {"the key's overlay ends on time", [&] { advance(0.2); }, 0.6625f, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_NEAR(*obs->brightness, s.brightness, 1e-6);
    EXPECT_EQ(*obs->showBrightnessHUD, s.overlay);
  }
}

TEST_F(ObserverTest, OneOverlayAtATime) {
  make();
  audio.change(0.2f);
  EXPECT_TRUE(*obs->showVolumeHUD);
  press(MediaKey::brightnessDown);
  EXPECT_FALSE(*obs->showVolumeHUD);
  EXPECT_TRUE(*obs->showBrightnessHUD);
  audio.change(0.3f);
  EXPECT_TRUE(*obs->showVolumeHUD);
  EXPECT_FALSE(*obs->showBrightnessHUD);
}

TEST_F(ObserverTest, DeferFlags) {
  make();
  audio.change(0.4f);
  obs->setDeferVolume(true);
  EXPECT_FALSE(*obs->showVolumeHUD);
  EXPECT_FALSE(keys.held.contains(MediaKey::volumeUp));
  EXPECT_FALSE(keys.held.contains(MediaKey::mute));
  audio.change(0.5f);  // still followed, without overlay
  EXPECT_FLOAT_EQ(*obs->volume, 0.5f);
  EXPECT_FALSE(*obs->showVolumeHUD);
  obs->setDeferVolume(false);
  EXPECT_TRUE(keys.held.contains(MediaKey::volumeUp));

  press(MediaKey::brightnessUp);
  obs->setDeferBrightness(true);
  EXPECT_FALSE(*obs->showBrightnessHUD);
  EXPECT_FALSE(obs->polling());
  EXPECT_FALSE(keys.held.contains(MediaKey::brightnessUp));
  EXPECT_FALSE(backlight.observed());
  backlight.change(0.9f);
  advance(2);
  EXPECT_NE(*obs->brightness, 0.9f);
  obs->setDeferBrightness(false);
  EXPECT_TRUE(obs->polling());
  EXPECT_FLOAT_EQ(*obs->brightness, 0.9f);  // adopted at once
  EXPECT_FALSE(*obs->showBrightnessHUD);
  EXPECT_TRUE(keys.held.contains(MediaKey::brightnessDown));
}

TEST_F(ObserverTest, KeysAreTakenOnlyWhenTheirChangeCanBeMade) {
  audio.current = std::nullopt;
  backlight.canWrite = false;
  make();
  EXPECT_TRUE(keys.held.empty());
  EXPECT_EQ(printed, "");  // nothing wanted, nothing refused
  EXPECT_FLOAT_EQ(*obs->volume, 0.5f);
  // An output appears: the volume keys are taken, without an overlay.
  audio.change(0.25f, true);
  EXPECT_FLOAT_EQ(*obs->volume, 0.25f);
  EXPECT_FALSE(*obs->showVolumeHUD);
  EXPECT_TRUE(keys.held.contains(MediaKey::volumeUp));
  EXPECT_FALSE(keys.held.contains(MediaKey::brightnessUp));
  // It goes away again: the keys go back to the desktop.
  audio.change(std::nullopt, true);
  EXPECT_FALSE(keys.held.contains(MediaKey::volumeUp));
}

TEST_F(ObserverTest, AnotherDefaultOutputMovesTheValueWithoutOverlay) {
  make();
  audio.change(0.9f, true);
  EXPECT_FLOAT_EQ(*obs->volume, 0.9f);
  EXPECT_FALSE(*obs->showVolumeHUD);
}

TEST_F(ObserverTest, WarningWhenKeysCannotBeTaken) {
  struct Case {
    const char* name;
    bool present;
    bool allowed;
    std::set<MediaKey> refused;
    bool warns;
  };
  const std::vector<Case> cases = {
      {"all taken", true, true, {}, false},
      {"no keyboard", false, true, {}, true},
      {"a key held by the desktop", true, true, {MediaKey::mute}, true},
      {"a session that lets no program take keys", false, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    obs.reset();
    keys.held.clear();
    keys.present = c.present;
    keys.allowed = c.allowed;
    keys.refused = c.refused;
    make();
    EXPECT_EQ(printed, c.warns ? std::string(SystemObserver::kKeysWarning) + "\n" : "");
  }
}

// In a Wayland session the keys stay the desktop's and nothing is printed,
// while the overlay still follows the sound server's own changes.
TEST_F(ObserverTest, AWaylandSessionTakesNoKeysSaysNothingAndStillShowsTheOverlay) {
  NoMediaKeys none;
  testing::internal::CaptureStdout();
  obs = std::make_unique<SystemObserver>(audio, backlight, none);
  audio.change(0.8f);
  EXPECT_TRUE(*obs->showVolumeHUD);
  EXPECT_FLOAT_EQ(*obs->volume, 0.8f);
  backlight.change(0.2f);
  EXPECT_TRUE(*obs->showBrightnessHUD);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(obs->heldKeys().empty());
}

// An audio source that knows no volume until its server answers, later, on
// the main queue (as the sound server's client does).
class LateAudioOutput final : public AudioOutput {
 public:
  std::optional<float> volume() const override { return current_; }
  bool muted() const override { return false; }
  void setVolume(float v) override {
    if (current_) current_ = v;
  }
  Subscription observe(std::function<void(bool)> handler) override { return changes_.connect(std::move(handler)); }
  // The server answers, or reports a change, on a later turn.
  void answer(float v, bool otherDevice) {
    MainQueue::main().post([this, v, otherDevice] {
      current_ = v;
      changes_.emit(otherDevice);
    });
  }

 private:
  std::optional<float> current_;
  Signal<bool> changes_;
};

TEST_F(ObserverTest, KeysHeldByTheDesktopWarnOnceWhenTheAudioAnswersAndAreNotRetried) {
  LateAudioOutput late;
  backlight.canWrite = false;
  keys.refused = {MediaKey::volumeUp};  // a desktop daemon holds it
  testing::internal::CaptureStdout();
  obs = std::make_unique<SystemObserver>(late, backlight, keys);
  EXPECT_EQ(keys.grabs, 0);  // nothing wanted while the volume is unknown
  late.answer(0.5f, true);
  queue.runPending();
  EXPECT_EQ(keys.grabs, 3);
  EXPECT_TRUE(keys.held.contains(MediaKey::volumeDown));
  EXPECT_TRUE(keys.held.contains(MediaKey::mute));
  EXPECT_FALSE(keys.held.contains(MediaKey::volumeUp));
  // Volume changes leave the wanted set as it is: no grab, no second line.
  for (int i = 0; i < 10; ++i) {
    late.answer(0.3f + 0.01f * i, false);
    queue.runPending();
  }
  EXPECT_EQ(keys.grabs, 3);
  // The wanted set changes: the keys go back, then are asked for again.
  obs->setDeferVolume(true);
  EXPECT_TRUE(keys.held.empty());
  keys.refused.clear();
  obs->setDeferVolume(false);
  EXPECT_EQ(keys.grabs, 6);
  EXPECT_TRUE(keys.held.contains(MediaKey::volumeUp));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(SystemObserver::kKeysWarning) + "\n");
}

TEST_F(ObserverTest, NoBacklightNoPoll) {
  backlight.current = std::nullopt;
  make();
  EXPECT_FALSE(obs->polling());
  EXPECT_FLOAT_EQ(*obs->brightness, 0.5f);
}

}  // namespace
}  // namespace brim

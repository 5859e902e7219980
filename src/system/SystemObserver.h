#pragma once
// Output volume and display brightness, the volume and brightness keys, and
// the island's own overlay for them.
//
// The volume follows the default output (also after another output becomes
// the default); each change raises the volume overlay for 1.6 s. An output
// muted by its flag reads as 0, and every volume key clears that flag. A
// level past 100 % shows as full; volume up leaves it, volume down steps
// from it.
//
// The brightness follows the backlight's change events (polled every 0.5 s
// where there are none), and every change raises the brightness overlay,
// whoever made it: our keys, the desktop's, a settings slider. The first
// read is no change. A brightness key raises the overlay at once; the level
// it sets, seen coming back within kKeyWindow, does not raise it again.
//
// A key is taken from the desktop only while this object can make its
// change and its defer flag is off; the keys are grabbed again only when
// that wanted set changes, and a key the desktop keeps prints the warning
// line once (so does a missing keyboard, but not a session such as Wayland
// that lets no program take keys at all).
//
// Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "platform/AudioOutput.h"
#include "platform/Backlight.h"
#include "platform/MediaKeys.h"

#include <memory>
#include <set>

namespace brim {

class SystemObserver : public ObservableObject {
 public:
  static constexpr double kHUD = 1.6;
  static constexpr double kPoll = 0.5;
  static constexpr double kPollTolerance = 0.2;
  static constexpr double kKeyWindow = 0.9;
  static constexpr float kStep = 0.0625f;
  static constexpr const char* kKeysWarning = "WARNING: Brimlet requires Accessibility permissions to swallow native OSD.";

  SystemObserver(AudioOutput& audio, Backlight& backlight, MediaKeys& keys);
  ~SystemObserver();
  SystemObserver(const SystemObserver&) = delete;
  SystemObserver& operator=(const SystemObserver&) = delete;

  Published<float> volume{this, 0.5f};
  Published<bool> showVolumeHUD{this, false};
  Published<float> brightness{this, 0.5f};
  Published<bool> showBrightnessHUD{this, false};

  // True leaves the keys and the overlay of that kind to the desktop.
  bool deferVolume() const { return deferVolume_; }
  bool deferBrightness() const { return deferBrightness_; }
  void setDeferVolume(bool v);
  void setDeferBrightness(bool v);

  void setVolumeValue(float v);
  void updateVolume();
  void showHUD();
  void showBrightnessHUDNow();
  void pollBrightness(bool initial = false);
  void syncBrightness();
  void restoreNativeOSD() {}

  // The keys taken from the desktop now.
  const std::set<MediaKey>& heldKeys() const { return held_; }
  // Whether the brightness is followed (by its events, else by the poll).
  bool polling() const { return brightnessTimer_.active() || watching_; }

 private:
  void setupAudio();
  // The output's level as the keys see it: 0 while muted; none without one.
  std::optional<float> level() const;
  void startBrightnessKeyWatch();
  void startBrightnessPolling();
  void stopBrightnessPolling();
  void updateGrabs();
  std::set<MediaKey> wantedKeys() const;
  // The warning line, once for the life of the observer.
  void warnKeys();
  void keyAction(MediaKey key);

  AudioOutput& audio_;
  Backlight& backlight_;
  MediaKeys& keys_;
  bool deferVolume_ = false;
  bool deferBrightness_ = false;
  bool canRead_ = false;  // the backlight could be read at start
  float lastBrightness_ = -1;
  Seconds brightnessKeyUntil_{-1};
  float keyTarget_ = -1;  // the level the last brightness key set
  bool watching_ = false;
  Timer volumeTimer_;
  Timer brightnessTimer_;
  Timer brightnessTimerHide_;
  std::set<MediaKey> held_;
  std::set<MediaKey> wanted_;  // as last decided
  bool grabsDecided_ = false;
  bool warned_ = false;
  Subscription audioSub_;
  Subscription brightnessSub_;
  Subscription keySub_;
  WeakPtrFactory<SystemObserver> weak_{this};  // last member
};

}  // namespace brim

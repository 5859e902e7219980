#include "system/SystemObserver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brim {
namespace {

bool isVolumeKey(MediaKey k) { return k == MediaKey::volumeUp || k == MediaKey::volumeDown || k == MediaKey::mute; }

constexpr MediaKey kAllKeys[] = {MediaKey::volumeUp, MediaKey::volumeDown, MediaKey::mute, MediaKey::brightnessUp,
                                 MediaKey::brightnessDown};

}  // namespace

SystemObserver::SystemObserver(AudioOutput& audio, Backlight& backlight, MediaKeys& keys)
    : audio_(audio), backlight_(backlight), keys_(keys) {
  BRIM_ASSERT_MAIN();
  canRead_ = backlight_.brightness().has_value();
  setupAudio();
  startBrightnessKeyWatch();
  startBrightnessPolling();
}

SystemObserver::~SystemObserver() {
  restoreNativeOSD();
  for (MediaKey k : held_) keys_.release(k);
}

// ---- Volume ----

void SystemObserver::setupAudio() {
  updateVolume();
  // Raw `this`: the subscription lives in audioSub_ and ends with the observer.
  audioSub_ = audio_.observe([this](bool otherDevice) {
    updateVolume();
    // A new default output moves the value without anyone changing a volume.
    if (!otherDevice && !deferVolume_) showHUD();
    updateGrabs();
  });
}

std::optional<float> SystemObserver::level() const {
  auto v = audio_.volume();
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // A sink muted by its flag is silent whatever level it keeps aside.
  return audio_.muted() ? 0.0f : std::max(0.0f, *v);
}

void SystemObserver::updateVolume() {
  if (auto v = level()) volume = std::min(*v, 1.0f);
}

void SystemObserver::setVolumeValue(float v) {
  if (std::isnan(v)) return;
  // A level past 100 % (the server's boost) is not cut by a step down.
  const float top = std::max(1.0f, level().value_or(0.0f));
  audio_.setVolume(std::clamp(v, 0.0f, top));
}

// ---- Overlays ----

void SystemObserver::showHUD() {
  showBrightnessHUD = false;
  showVolumeHUD = true;
  volumeTimer_ = MainQueue::main().after(Seconds(kHUD), weakly(weak_, [](SystemObserver& o) { o.showVolumeHUD = false; }));
}

void SystemObserver::showBrightnessHUDNow() {
  showVolumeHUD = false;
  showBrightnessHUD = true;
  brightnessTimerHide_ =
      MainQueue::main().after(Seconds(kHUD), weakly(weak_, [](SystemObserver& o) { o.showBrightnessHUD = false; }));
}

// ---- Brightness ----

void SystemObserver::startBrightnessPolling() {
  if (!canRead_ || deferBrightness_) return;
  if (backlight_.followsChanges()) {
    // Raw `this`: the subscription lives in brightnessSub_ and ends with the observer.
    brightnessSub_ = backlight_.observe([this] { pollBrightness(false); });
    watching_ = backlight_.followsChanges();  // false when the watch could not be set up
  }
  if (!watching_)
    brightnessTimer_ = MainQueue::main().every(
        Seconds(kPoll), weakly(weak_, [](SystemObserver& o) { o.pollBrightness(false); }), Seconds(kPollTolerance));
  pollBrightness(true);
}

void SystemObserver::stopBrightnessPolling() {
  brightnessTimer_.cancel();
  brightnessSub_.cancel();
  watching_ = false;
}

void SystemObserver::pollBrightness(bool initial) {
  if (!canRead_) return;
  auto v = backlight_.brightness();
  if (!v || !(*v >= 0 && *v <= 1)) return;
  if (initial) {
    lastBrightness_ = *v;
    brightness = *v;
    return;
  }
  if (std::fabs(*v - lastBrightness_) > 0.001f) {
    lastBrightness_ = *v;
    brightness = *v;
    // The level one of our keys just set already has its overlay up.
    const bool echo = MainQueue::main().now() < brightnessKeyUntil_ && std::fabs(*v - keyTarget_) < kStep / 2;
    if (!echo) showBrightnessHUDNow();
  }
}

void SystemObserver::syncBrightness() {
  if (!canRead_) return;
  auto v = backlight_.brightness();
  if (!v || !(*v >= 0 && *v <= 1)) return;
  brightness = *v;
  lastBrightness_ = *v;
}

// ---- Keys ----

void SystemObserver::startBrightnessKeyWatch() {
  if (!keys_.available()) {
    // Only where a program could have taken them is their absence news.
    if (keys_.takingAllowed()) warnKeys();
    return;
  }
  // Raw `this`: the subscription lives in keySub_ and ends with the observer.
  keySub_ = keys_.observe([this](MediaKey key, bool down) {
    if (!down) return;
    MainQueue::main().post(weakly(weak_, [key](SystemObserver& o) { o.keyAction(key); }));
  });
  // The volume keys are wanted once the audio source has answered with a
  // volume: updateGrabs() runs again then.
  updateGrabs();
}

std::set<MediaKey> SystemObserver::wantedKeys() const {
  std::set<MediaKey> want;
  for (MediaKey k : kAllKeys)
    if (isVolumeKey(k) ? !deferVolume_ && audio_.volume().has_value() : !deferBrightness_ && backlight_.writable())
      want.insert(k);
  return want;
}

void SystemObserver::updateGrabs() {
  if (!keys_.available()) return;
  // Every grab is a round trip to the X server: try again only when the
  // wanted set changes, not at every volume change.
  auto want = wantedKeys();
  if (grabsDecided_ && want == wanted_) return;
  grabsDecided_ = true;
  wanted_ = want;
  bool refused = false;
  for (MediaKey k : kAllKeys) {
    bool wanted = want.contains(k);
    bool has = held_.contains(k);
    if (wanted && !has) {
      if (keys_.grab(k))
        held_.insert(k);
      else
        refused = true;
    } else if (!wanted && has) {
      keys_.release(k);
      held_.erase(k);
    }
  }
  if (refused) warnKeys();
}

void SystemObserver::warnKeys() {
  if (warned_) return;
  warned_ = true;
  std::printf("%s\n", kKeysWarning);
  std::fflush(stdout);
}

void SystemObserver::keyAction(MediaKey key) {
  // A key given back meanwhile belongs to the desktop again.
  if (!held_.contains(key)) return;
  switch (key) {
    case MediaKey::volumeUp: {
      // Already past 100 %: left as it is, and the overlay shows it full.
      if (level().value_or(0.0f) > 1.0f) {
        showHUD();
        break;
      }
      setVolumeValue(*volume + kStep);
      break;
    }
    case MediaKey::volumeDown: setVolumeValue(std::max(*volume, level().value_or(0.0f)) - kStep); break;
    case MediaKey::mute: setVolumeValue(*volume > 0 ? 0.0f : 0.1f); break;
    case MediaKey::brightnessUp:
    case MediaKey::brightnessDown: {
      brightnessKeyUntil_ = MainQueue::main().now() + Seconds(kKeyWindow);
      syncBrightness();
      float next = key == MediaKey::brightnessUp ? std::min(1.0f, *brightness + kStep)
                                                 : std::max(0.0f, *brightness - kStep);
      brightness = next;
      keyTarget_ = next;
      showBrightnessHUDNow();
      backlight_.setBrightness(next);
      break;
    }
  }
}

// ---- Defer flags ----

void SystemObserver::setDeferVolume(bool v) {
  deferVolume_ = v;
  if (v) showVolumeHUD = false;
  updateGrabs();
}

void SystemObserver::setDeferBrightness(bool v) {
  deferBrightness_ = v;
  if (v) {
    showBrightnessHUD = false;
    stopBrightnessPolling();
  } else if (!polling()) {
    startBrightnessPolling();
  }
  updateGrabs();
}

}  // namespace brim

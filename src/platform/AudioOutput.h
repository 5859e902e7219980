#pragma once
// The default audio output's volume: read, written and followed, also when
// the user picks another default output.
//
// Main thread only: the handler runs on the main thread.
#include "base/Published.h"

#include <functional>
#include <optional>
#include <vector>

namespace brim {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The default output's volume, 0 to 1 (above 1 when boosted past 100 %),
  // as set aside while its mute flag is on; none while there is no output.
  virtual std::optional<float> volume() const = 0;
  // The default output's mute flag.
  virtual bool muted() const = 0;
  // Clears the default output's mute flag and writes its volume (0 and up);
  // nothing without an output.
  virtual void setVolume(float v) = 0;
  // Called after each change of the volume; `otherDevice` when the change is
  // that another output became the default (or the first appeared).
  virtual Subscription observe(std::function<void(bool otherDevice)> handler) = 0;
};

// Test double.
class FakeAudioOutput final : public AudioOutput {
 public:
  std::optional<float> current = 0.5f;
  bool mute = false;
  std::vector<float> writes;

  std::optional<float> volume() const override { return current; }
  bool muted() const override { return mute; }
  void setVolume(float v) override {
    if (!current) return;
    writes.push_back(v);
    mute = false;
  }
  Subscription observe(std::function<void(bool)> handler) override { return changes_.connect(std::move(handler)); }
  // The device's volume moved (as the server would report it).
  void change(std::optional<float> v, bool otherDevice = false) {
    current = v;
    changes_.emit(otherDevice);
  }
  void changeMute(bool m) {
    mute = m;
    changes_.emit(false);
  }

 private:
  Signal<bool> changes_;
};

}  // namespace brim

#pragma once
// A Wayland session lets no client take keys from the others: the volume
// and brightness overlay follows the sound server's and the backlight's own
// changes instead. Main thread only.
#include "platform/MediaKeys.h"

namespace brim {

class NoMediaKeys final : public MediaKeys {
 public:
  bool available() const override { return false; }
  bool takingAllowed() const override { return false; }
  bool grab(MediaKey) override { return false; }
  void release(MediaKey) override {}
  Subscription observe(std::function<void(MediaKey, bool)> handler) override { return keys_.connect(std::move(handler)); }

 private:
  Signal<MediaKey, bool> keys_;
};

}  // namespace brim

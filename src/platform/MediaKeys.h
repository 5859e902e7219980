#pragma once
// The volume and brightness keys, taken from the desktop while held.
//
// Main thread only: the handler runs on the main thread.
#include "base/Published.h"

#include <functional>
#include <set>

namespace brim {

// The keys by the codes of the system-defined key events.
enum class MediaKey { volumeUp = 0, volumeDown = 1, brightnessUp = 2, brightnessDown = 3, mute = 7 };

class MediaKeys {
 public:
  virtual ~MediaKeys() = default;
  // False when there is no keyboard to take keys from.
  virtual bool available() const = 0;
  // False where the session lets no client take keys from the others (a
  // Wayland session): keys missing there are no fault worth a warning.
  virtual bool takingAllowed() const = 0;
  // Takes a key from the desktop; false when it cannot be taken (another
  // program holds it).
  virtual bool grab(MediaKey key) = 0;
  // Gives a key back to the desktop.
  virtual void release(MediaKey key) = 0;
  // Each press (auto-repeats included) and release of a taken key.
  virtual Subscription observe(std::function<void(MediaKey key, bool down)> handler) = 0;
};

class FakeMediaKeys final : public MediaKeys {
 public:
  bool present = true;
  bool allowed = true;          // false: a session that lets nobody take keys
  std::set<MediaKey> held;      // taken by us
  std::set<MediaKey> refused;   // held by someone else
  int grabs = 0;                // grab() calls, each a round trip on X

  bool available() const override { return present; }
  bool takingAllowed() const override { return allowed; }
  bool grab(MediaKey key) override {
    ++grabs;
    if (!present || refused.contains(key)) return false;
    held.insert(key);
    return true;
  }
  void release(MediaKey key) override { held.erase(key); }
  Subscription observe(std::function<void(MediaKey, bool)> handler) override {
    return keys_.connect(std::move(handler));
  }
  // A key pressed or released on the keyboard; only keys we hold reach us.
  void press(MediaKey key, bool down = true) {
    if (held.contains(key)) keys_.emit(key, down);
  }

 private:
  Signal<MediaKey, bool> keys_;
};

}  // namespace brim

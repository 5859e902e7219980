#pragma once
// MediaKeys on X11: passive grabs of the XF86 volume and brightness keys on
// the root window (with any modifiers), over a connection of our own read
// from the GLib main context. A key another client holds cannot be taken.
#include "platform/MediaKeys.h"

#include <memory>
#include <string>

namespace brim {

class X11MediaKeys final : public MediaKeys {
 public:
  // `display`: the X display name; empty for $DISPLAY.
  explicit X11MediaKeys(const std::string& display = {});
  ~X11MediaKeys() override;

  bool available() const override;
  bool takingAllowed() const override { return true; }
  bool grab(MediaKey key) override;
  void release(MediaKey key) override;
  Subscription observe(std::function<void(MediaKey key, bool down)> handler) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace brim

#pragma once
// GlobalInput on X11: XInput2 raw events on the root window (they are
// copies: the focused application still gets its keys and clicks), pointer
// motion through the RECORD extension where the server has it (it sees
// warps, which send no raw motion), and
// XFixes selection events for drags (the XDND selection changes owner when
// a drag starts). Uses a display connection of its own, watched from the
// GLib main loop.
#include "platform/GlobalInput.h"

#include <memory>

namespace brim {

class X11GlobalInput final : public GlobalInput {
 public:
  X11GlobalInput();
  ~X11GlobalInput() override;
  bool available() const;
  long dragChangeCount() const override;
  bool pointerMovedSinceLastAsk() override;
  long motionCount() const override;
  bool leftButtonDown() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brim

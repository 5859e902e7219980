#pragma once
// The pointer as a Wayland session lets a program see it: only while it is
// over one of the program's own surfaces. The island's window reports each
// crossing, motion and button it gets (global points, y up); outside every
// surface of ours the pointer is nowhere near the island, which is what the
// tick needs to know. Nothing here polls: while the pointer is away, no
// event comes and nothing runs.
//
// Serves as the desktop's input (GlobalInput) and as the screens' pointer
// (the screens themselves come from the real ones). Main thread only.
#include "platform/GlobalInput.h"
#include "platform/Screens.h"

namespace brim {

class SurfacePointer final : public GlobalInput, public Screens {
 public:
  // Where the pointer is said to be while it is over no surface of ours: far
  // outside any screen, so outside every zone the island tests.
  static constexpr Point kAway{-1e6, -1e6};

  explicit SurfacePointer(const Screens& real) : real_(real) {}

  // What the island's window saw.
  void entered(Point global);
  void moved(Point global);
  void left();
  void button(bool left, bool down, Point global);
  // A drag over the window: whether it carries files. It ends either
  // leaving the window (or given up), which leaves the pointer nowhere we
  // can see, or let go over the window, where the pointer then is.
  void dragOver(bool carriesFiles, Point global);
  void dragEnded();
  void dropped(Point global);

  // GlobalInput
  long dragChangeCount() const override { return dragCount_; }
  bool pointerMovedSinceLastAsk() override;
  long motionCount() const override { return motions_; }
  bool leftButtonDown() const override { return leftDown_; }

  // Screens
  std::vector<ScreenInfo> screens() const override { return real_.screens(); }
  std::optional<ScreenInfo> mainScreen() const override { return real_.mainScreen(); }
  Point pointerLocation() const override { return over_ ? at_ : kAway; }

  bool over() const { return over_; }

 private:
  void report();

  const Screens& real_;
  bool over_ = false;
  Point at_ = kAway;
  Point asked_ = kAway;
  long motions_ = 0;
  bool leftDown_ = false;
  bool dragging_ = false;
  long dragCount_ = 0;
};

}  // namespace brim

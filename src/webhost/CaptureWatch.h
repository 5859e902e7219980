#pragma once
// Whether the screen is being captured for the page, as this process sees
// it: live from the moment the host grants a screen request until the
// capture has really ended.
//
// The engine captures the screen on threads of its own in this process,
// named "desktopCapture…", for as long as a capture lives. Once such a
// thread has been seen, its going is the capture's end; until then (or
// should the engine name its threads otherwise) only the end of the
// renderer that held the grant ends it, with no capture thread left. While
// live, the threads are looked at every kPeriodMs: a capture costs far more.
#include <QObject>
#include <QTimer>

#include <functional>

class CaptureWatch final : public QObject {
 public:
  static constexpr int kPeriodMs = 250;

  CaptureWatch();

  // Told on each change.
  std::function<void(bool live)> onChanged;

  bool live() const { return live_; }
  // Live, and the renderer it was granted to still runs: ending that renderer ends it.
  bool heldByRenderer() const { return live_ && !rendererEnded_; }
  // A screen request of the current renderer was granted.
  void granted();
  // The renderer ended: whatever it captured ends with it.
  void rendererEnded();

  // Looks at once, rather than at the next poll.
  void check();

  // Whether a capture thread of the engine's runs in this process.
  static bool captureThreadRuns();

 private:
  void set(bool live);

  QTimer poll_;
  bool live_ = false;
  bool seen_ = false;          // a capture thread ran since the grant
  bool rendererEnded_ = false;  // the renderer that held the grant ended
};

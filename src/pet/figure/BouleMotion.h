#pragma once
// The view state of one figure on screen, kept by its identity across
// rebuilds: the animated lean, gaze, arms and mood cross-fade, the hop, the
// wave's swing, the blink, and the blink loop that closes the eyes every
// 2.4 to 5.5 s.
//
// - A rebuilt figure's new parameters animate from what is shown: lean on a
//   spring (0.6, 0.6), gaze (0.35, 0.7), arms (0.4, 0.6), mood by a 0.25 s
//   ease-in-out cross-fade; other parameters change at once.
// - A change of `hop` plays one hop from its start; the same value again
//   plays nothing. `arms` becoming `wave` (or a figure first shown waving)
//   swings the right arm seven 0.28 s strokes, ending raised; leaving the
//   wave lets the swing ease back in 0.2 s.
// - The blink loop is a main-queue task, started when the figure is first
//   shown and cancelled when this state goes (the figure left the screen or
//   its host went away); it holds this state weakly. It reads the mood after
//   each sleep and skips sleepy, happy, love and dizzy.
// - moving(now) says whether a frame is still wanted: at rest, none.
//
// Main thread only.
#include "base/Task.h"
#include "pet/figure/Boule.h"
#include "ui/Animation.h"
#include "ui/ViewHost.h"

#include <memory>
#include <optional>

namespace brim {

class BouleMotion : public std::enable_shared_from_this<BouleMotion> {
 public:
  // The state of a figure shown for the first time in ctx's host; the
  // blink loop starts on a later turn of the main queue.
  static std::shared_ptr<BouleMotion> show(const Boule& figure, const ui::BuildContext& ctx);
  ~BouleMotion();
  BouleMotion(const BouleMotion&) = delete;
  BouleMotion& operator=(const BouleMotion&) = delete;

  // A rebuild with the figure's current parameters.
  void update(const Boule& figure, double now);
  Boule::Live live(double now) const;
  // Whether anything still moves at now; drops what has settled.
  bool moving(double now);
  // While the eyes alone move (a blink closing or opening): when they stop.
  std::optional<double> onlyEyesMoveUntil(double now) const;
  // The eyes' vertical scale at now (what a blink changes).
  double eyeScale(double now) const { return eyes_.value(now); }

  // The eyes are closing or closed.
  bool blinking() const { return blink_; }
  bool blinkLoopRunning() const { return loop_.valid() && !loop_.done(); }

 private:
  struct Token {};

 public:
  BouleMotion(Token, const Boule& figure, const ui::BuildContext& ctx);

 private:
  static Task<void> blinkLoop(std::weak_ptr<BouleMotion> weak, Boule::RandomSource random);
  bool skipsBlink() const;
  void setBlink(bool closed);
  double swing(double now) const;
  void startWave(double now);

  ui::BuildContext ctx_;  // its host owns this state: never outlived
  Boule::Mood mood_;
  Boule::Arms arms_;
  double size_;
  std::int64_t hop_;
  double tilt_ = 0;
  Size look_;
  ui::AnimatedValue tiltValue_, lookX_, lookY_, leftArm_, rightArm_, moodMix_{1}, eyes_{1}, swingBack_{0};
  Boule::Mood fadingMood_;
  std::optional<double> hopStart_, waveStart_;
  bool blink_ = false;
  double eyesStop_ = 0;  // when the eyes' last animation ends
  Task<void> loop_;
};

}  // namespace brim

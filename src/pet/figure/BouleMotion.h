#pragma once
// The view state of one figure on screen, kept by its identity across
// rebuilds: the animated lean, gaze, arms and mood cross-fade, the hop, the
// wave's swing, and the blinks that close the eyes every 2.4 to 5.5 s.
//
// - A rebuilt figure's new parameters animate from what is shown: lean on a
//   spring (0.6, 0.6), gaze (0.35, 0.7), arms (0.4, 0.6), mood by a 0.25 s
//   ease-in-out cross-fade; other parameters change at once.
// - A change of `hop` plays one hop from its start; the same value again
//   plays nothing. `arms` becoming `wave` (or a figure first shown waving)
//   swings the right arm seven 0.28 s strokes, ending raised; leaving the
//   wave lets the swing ease back in 0.2 s.
// - The blinks are planned, not run by a timer: from when the figure is
//   first shown, the pauses drawn from its source set when it wakes; at
//   each wake it blinks (eyes shut in 0.06 s, open 0.11 s later in 0.1 s)
//   unless its mood then is sleepy, happy, love or dizzy. A wake is decided
//   when time reaches it (or a rebuild passes it) with the mood of that
//   moment, so a change of mood takes effect at the next wake. The shown
//   figure asks its host for frames only while the eyes move, and nothing
//   runs once this state goes.
// - moving(now) says whether a frame is wanted for what a rebuild set off
//   (a spring, the hop, the wave): at rest, none.
//
// Main thread only.
#include "pet/figure/Boule.h"
#include "ui/Animation.h"
#include "ui/ViewHost.h"

#include <memory>
#include <optional>

namespace brim {

class BouleMotion : public std::enable_shared_from_this<BouleMotion> {
 public:
  // The state of a figure shown for the first time in ctx's host: its
  // first pause starts now.
  static std::shared_ptr<BouleMotion> show(const Boule& figure, const ui::BuildContext& ctx);
  ~BouleMotion();
  BouleMotion(const BouleMotion&) = delete;
  BouleMotion& operator=(const BouleMotion&) = delete;

  // A rebuild with the figure's current parameters.
  void update(const Boule& figure, double now);
  Boule::Live live(double now);
  // Whether anything but the eyes still moves at now; drops what has
  // settled.
  bool moving(double now);
  // The eyes' vertical scale at now (what a blink changes). Times asked
  // should not go back: the wakes up to now are decided.
  double eyeScale(double now);
  // When the eyes drawn at now next look different: now while they move,
  // the end of the shut eyes, the next wake (where a blink may start), or
  // never (infinity) in a mood that does not blink.
  double eyesNextChange(double now);

  // The eyes are closing or closed at the host's present time.
  bool blinking();

 private:
  struct Token {};

 public:
  BouleMotion(Token, const Boule& figure, const ui::BuildContext& ctx);

 private:
  bool skipsBlink() const;
  // Decides the wakes up to now, each with the mood of this moment.
  void plan(double now);
  double pause();
  double swing(double now) const;
  void startWave(double now);

  ui::BuildContext ctx_;  // its host owns this state: never outlived
  Boule::Mood mood_;
  Boule::Arms arms_;
  double size_;
  std::int64_t hop_;
  double tilt_ = 0;
  Size look_;
  ui::AnimatedValue tiltValue_, lookX_, lookY_, leftArm_, rightArm_, moodMix_{1}, swingBack_{0};
  Boule::Mood fadingMood_;
  std::optional<double> hopStart_, waveStart_;
  Boule::RandomSource random_;
  double wake_ = 0;                  // the next wake, not yet decided
  std::optional<double> blinkedAt_;  // when the last blink decided began
  std::optional<double> blinkedBefore_;  // and the one before
};

}  // namespace brim

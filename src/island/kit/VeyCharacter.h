#pragma once
// The island's mascot: a small cream-white creature whose eyes follow the
// pointer and blink, with a soft glow in the accent colour, drawn one frame
// at a time (up to 30 a second) from its mood, the time, the pointer and the
// main screen. Every frame is a pure function of those.
//
// Main thread only (it reads the pointer through Screens).
#include "island/kit/Mood.h"
#include "platform/Screens.h"
#include "ui/View.h"

#include <string>

namespace brim {

// Whether the mascot raises its arm.
enum class Wave { still, waving };

class VeyCharacter {
 public:
  // `screens` must outlive the view and every frame drawn from it.
  VeyCharacter(const Screens& screens, Mood mood, ui::Color accent, double size, Wave wave = Wave::still)
      : screens_(&screens), mood_(mood), accent_(accent), size_(size), wave_(wave), glowKey_(glowKey(size, accent)) {}

  // A timeline at most 30 frames a second drawing into a canvas, S × S.
  ui::View body() const;
  // One frame at time t (seconds since 1 January 2001).
  void draw(ui::Painter& p, Size canvas, double t) const;

  struct Motion {
    double dy = 0, rotation = 0, scaleX = 1, scaleY = 1;
  };
  static Motion motion(Mood mood, double size, double t);
  // Where the eyes look, in points.
  static Point gaze(const Screens& screens, Mood mood, double size, double t);
  // The pointer is near enough to the top centre of the screen that the
  // eyes wander.
  static bool wanders(const Screens& screens);
  // Fraction of the open eye height.
  static double eyeOpenness(Mood mood, double t);
  // Seconds between frames that move the figure by about a device pixel at
  // scale 2 (half a point) at the fastest point of its motion, no shorter
  // than a frame at 30 a second; `wandering`: the eyes wander too.
  static double pace(Mood mood, double size, Wave wave, bool wandering);
  // When the frame after the one at t is due: once the figure has moved
  // about a device pixel (at the pace, or later while the motion runs
  // slower than at its fastest), except that a blink and the pointer's
  // motion (`pointerMoved`, the eyes follow it) take every frame, and a
  // blink starts on time.
  static double nextFrame(Mood mood, double size, Wave wave, double t, bool wandering, bool pointerMoved);
  // Where the frame at t draws what moves (the body, its arm, the sleep
  // letter), in the canvas; the glow outside it never changes.
  static Rect reach(Mood mood, double size, Wave wave, Size canvas, double t);

  Mood mood() const { return mood_; }
  double size() const { return size_; }

 private:
  const Screens* screens_;
  Mood mood_;
  ui::Color accent_;
  double size_;
  Wave wave_;
  // The kept picture of the glow, named once rather than at every frame.
  static std::string glowKey(double size, ui::Color accent);
  std::string glowKey_;
};

}  // namespace brim

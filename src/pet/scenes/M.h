#pragma once
// The motion kit of the pet scenes, the island stage and the garden and
// kitchen games: clamping, progress through a time segment, easings, a
// damped spring, interpolation, a deterministic pseudo-random number and
// the hop arc. Plain arithmetic: no state, no allocation, any thread.
//
// Every frame of a scene is a pure function of its time, so every "random"
// choice comes from r() with a fixed index and salt.
#include "base/Geometry.h"

#include <cstdint>

namespace brim {

struct M {
  M() = delete;

  // x limited to [0, 1]; NaN gives 0, +∞ gives 1.
  static double clamp(double x);
  // Progress of t from a to b: clamp((t − a) / (b − a)). An empty segment
  // gives 0 up to a and 1 after; b < a runs backwards.
  static double seg(double t, double a, double b);
  // Cubic ease in and out.
  static double ease(double x);
  // Cubic ease out.
  static double easeOut(double x);
  // Damped spring: overshoots to about 1.1516 at 0.2837, exactly 1 from 1 on.
  static double spring(double x);
  // Not clamped: t outside [0, 1] extrapolates.
  static double lerp(double a, double b, double t);
  // A multiple of 0.0001 in [0, 1), the same for the same pair every time.
  static double r(std::int64_t i, std::int64_t salt = 0);
  // A point on a hop from `from` to `to` whose top lies `height` above the
  // higher end (y down).
  static Point arc(Point from, Point to, double height, double t);
};

}  // namespace brim

#pragma once
// Animations as views give them: springs by (response, damping fraction)
// with the platform's closed form (ω0 = 2π / response), eased timings,
// delays and repeats; and one animated value that can be retargeted from
// where it is shown, keeping its velocity.
#include <optional>

namespace brim::ui {

struct Spring {
  double response = 0.55;
  double dampingFraction = 0.825;

  double omega() const;
  // Displacement from the target and its velocity t seconds after starting
  // at displacement x0 with velocity v0.
  double displacement(double x0, double v0, double t) const;
  double velocity(double x0, double v0, double t) const;
  // A bound on |displacement| from t on: once it is below a tolerance the
  // spring never strays that far again.
  double bound(double x0, double v0, double t) const;
};

enum class Curve { linear, easeIn, easeOut, easeInOut };

// Progress 0…1 along a timing curve at a fraction 0…1 of its duration.
double ease(Curve curve, double fraction);

struct Animation {
  enum class Kind { spring, timing };
  Kind kind = Kind::spring;
  Spring spring;
  Curve curve = Curve::easeInOut;
  double duration = 0.35;
  double delay = 0;
  bool repeatsForever = false;
  bool autoreverses = true;

  static Animation springy(double response = 0.55, double dampingFraction = 0.825);
  static Animation timing(Curve curve, double duration);
  static Animation easeInOut(double duration = 0.35) { return timing(Curve::easeInOut, duration); }
  static Animation easeIn(double duration = 0.35) { return timing(Curve::easeIn, duration); }
  static Animation easeOut(double duration = 0.35) { return timing(Curve::easeOut, duration); }
  static Animation linear(double duration = 0.35) { return timing(Curve::linear, duration); }
  Animation delayed(double seconds) const;
  Animation repeatForever(bool autoreverse = true) const;
};

// One animated number: from where it was shown towards a target.
class AnimatedValue {
 public:
  explicit AnimatedValue(double value = 0) : from_(value), to_(value) {}

  // Moves towards target with the animation from time now, starting from the
  // value presented at now and, for springs, its velocity. Without an
  // animation the value jumps.
  void retarget(double target, const std::optional<Animation>& animation, double now);
  double value(double now) const;
  double velocity(double now) const;
  double target() const { return to_; }
  bool settled(double now) const;
  // Settled for good within `tolerance` of the target (a spring's swing has
  // died down that far; a timing curve has run out).
  bool settledWithin(double now, double tolerance) const;
  // Drops a settled animation so that the value rests exactly on its target
  // (settled within `tolerance` when one is given).
  void finishIfSettled(double now, double tolerance = 0);
  bool animating() const { return animation_.has_value(); }

 private:
  double from_, to_;
  double start_ = 0;
  double v0_ = 0;
  std::optional<Animation> animation_;
};

}  // namespace brim::ui

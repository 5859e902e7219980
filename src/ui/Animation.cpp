/*
 * Works out where a number stands on its way to a target, by a spring or by a timing curve.
 * Nothing is stepped frame by frame: AnimatedValue keeps the two ends, the start time and the
 * starting velocity, and value() computes the position for the time it is given. retarget()
 * samples the running motion and starts the next one from there. An ended animation stays in place
 * until finishIfSettled() or a later retarget() replaces or drops it. Every call must therefore
 * take its time, in seconds, from one clock.
 */
#include "ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace brim::ui {

namespace {

constexpr double kSettleFraction = 1e-3;  // of the distance travelled
constexpr double kSettleAbsolute = 1e-4;

// Cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
double bezier(double x1, double y1, double x2, double y2, double x) {
  auto at = [](double a, double b, double t) { return 3 * a * (1 - t) * (1 - t) * t + 3 * b * (1 - t) * t * t + t * t * t; };
  auto slope = [](double a, double b, double t) { return 3 * a * (1 - t) * (1 - t) + 6 * (b - a) * (1 - t) * t + 3 * (1 - b) * t * t; };
  // The curve gives x and y from a parameter t, so t is first solved for x by Newton steps. The
  // control points' x values lie in 0 to 1, so x never falls as t grows; the bisection below
  // relies on that.
  double t = x;
  for (int i = 0; i < 8; ++i) {
    double err = at(x1, x2, t) - x, d = slope(x1, x2, t);
    // A nearly flat slope would throw the next step far off, so the bisection takes over.
    if (std::fabs(err) < 1e-7 || std::fabs(d) < 1e-6) break;
    t = std::clamp(t - err / d, 0.0, 1.0);
  }
  // A few bisection steps where Newton stalled.
  double lo = 0, hi = 1;
  for (int i = 0; i < 30 && std::fabs(at(x1, x2, t) - x) > 1e-6; ++i) {
    t = (lo + hi) / 2;
    (at(x1, x2, t) < x ? lo : hi) = t;
  }
  return at(y1, y2, t);
}

}  // namespace

double Spring::omega() const { return 2 * M_PI / std::max(response, 1e-3); }

// Offsets are measured from the target, not from zero: a move from 0 to 100 starts with x0 = -100
// and ends near 0.
double Spring::displacement(double x0, double v0, double t) const {
  double w = omega(), z = std::max(0.0, dampingFraction);
  if (z < 1) {
    double wd = w * std::sqrt(1 - z * z);
    return std::exp(-z * w * t) * (x0 * std::cos(wd * t) + (v0 + z * w * x0) / wd * std::sin(wd * t));
  }
  // The two decay rates coincide here, and either of the other formulas would divide by zero.
  if (z == 1) return std::exp(-w * t) * (x0 + (v0 + w * x0) * t);
  double s = w * std::sqrt(z * z - 1);
  double r1 = -z * w + s, r2 = -z * w - s;
  double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
  return c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
}

double Spring::velocity(double x0, double v0, double t) const {
  double w = omega(), z = std::max(0.0, dampingFraction);
  if (z < 1) {
    double wd = w * std::sqrt(1 - z * z);
    double a = x0, b = (v0 + z * w * x0) / wd, e = std::exp(-z * w * t);
    double c = std::cos(wd * t), s = std::sin(wd * t);
    return e * (-z * w * (a * c + b * s) + (-a * wd * s + b * wd * c));
  }
  if (z == 1) {
    double b = v0 + w * x0, e = std::exp(-w * t);
    return e * (b - w * (x0 + b * t));
  }
  double s = w * std::sqrt(z * z - 1);
  double r1 = -z * w + s, r2 = -z * w - s;
  double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
  return c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
}

// An upper limit on the distance from the target at t and at any later time, unlike
// displacement(), which passes through 0 at each crossing.
double Spring::bound(double x0, double v0, double t) const {
  double w = omega(), z = std::max(0.0, dampingFraction);
  t = std::max(0.0, t);
  if (z < 1) {
    double wd = w * std::sqrt(1 - z * z);
    return std::exp(-z * w * t) * std::hypot(x0, (v0 + z * w * x0) / wd);
  }
  if (z == 1) {
    // e^(-wt) (A + Bt) peaks once, at 1/w - A/B, then falls.
    double a = std::fabs(x0), b = std::fabs(v0 + w * x0);
    // Before the peak the limit is the peak's own height, since the offset may still grow.
    double peak = b > 0 ? 1 / w - a / b : 0;
    double at = std::max(t, peak);
    return std::exp(-w * at) * (a + b * at);
  }
  double s = w * std::sqrt(z * z - 1);
  double r1 = -z * w + s, r2 = -z * w - s;
  double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
  // s is less than z * w, so both rates are negative and each term only shrinks.
  return std::fabs(c1) * std::exp(r1 * t) + std::fabs(c2) * std::exp(r2 * t);
}

double ease(Curve curve, double f) {
  f = std::clamp(f, 0.0, 1.0);
  switch (curve) {
    case Curve::linear: return f;
    case Curve::easeIn: return bezier(0.42, 0, 1, 1, f);
    case Curve::easeOut: return bezier(0, 0, 0.58, 1, f);
    case Curve::easeInOut: return bezier(0.42, 0, 0.58, 1, f);
  }
  return f;
}

Animation Animation::springy(double response, double dampingFraction) {
  Animation a;
  a.kind = Kind::spring;
  a.spring = {response, dampingFraction};
  return a;
}

Animation Animation::timing(Curve curve, double duration) {
  Animation a;
  a.kind = Kind::timing;
  a.curve = curve;
  a.duration = std::max(0.0, duration);
  return a;
}

// Replaces an earlier delay, does not add to it.
Animation Animation::delayed(double seconds) const {
  Animation a = *this;
  a.delay = std::max(0.0, seconds);
  return a;
}

Animation Animation::repeatForever(bool autoreverse) const {
  Animation a = *this;
  a.repeatsForever = true;
  a.autoreverses = autoreverse;
  return a;
}

void AnimatedValue::retarget(double target, const std::optional<Animation>& animation, double now) {
  if (!std::isfinite(target)) return;
  if (!animation) {
    from_ = to_ = target;
    v0_ = 0;
    animation_.reset();
    return;
  }
  // Both samples must be taken before any field changes, because they are computed from the old
  // motion.
  double shown = value(now);
  double v = velocity(now);
  from_ = std::isfinite(shown) ? shown : target;
  v0_ = std::isfinite(v) ? v : 0;
  to_ = target;
  start_ = now;
  animation_ = animation;
}

double AnimatedValue::value(double now) const {
  if (!animation_) return to_;
  const Animation& a = *animation_;
  double t = now - start_ - a.delay;
  if (t <= 0) return from_;
  if (a.kind == Animation::Kind::spring) return to_ + a.spring.displacement(from_ - to_, v0_, t);
  if (a.duration <= 0) return to_;
  double cycles = t / a.duration;
  double f;
  if (a.repeatsForever) {
    double whole = std::floor(cycles);
    f = cycles - whole;
    // Odd passes run backwards: with a duration of 2, t = 3.5 is 1.75 passes, so f = 0.75 becomes
    // 0.25.
    if (a.autoreverses && std::fmod(whole, 2.0) == 1.0) f = 1 - f;
  } else {
    f = std::min(1.0, cycles);
  }
  return from_ + (to_ - from_) * ease(a.curve, f);
}

double AnimatedValue::velocity(double now) const {
  if (!animation_) return 0;
  const Animation& a = *animation_;
  double t = now - start_ - a.delay;
  if (a.kind == Animation::Kind::spring) return t <= 0 ? v0_ : a.spring.velocity(from_ - to_, v0_, t);
  constexpr double h = 1e-4;
  // Timing curves have no closed form for speed here, so it is measured across a short interval.
  return (value(now + h) - value(now - h)) / (2 * h);
}

bool AnimatedValue::settled(double now) const {
  if (!animation_) return true;
  const Animation& a = *animation_;
  double t = now - start_ - a.delay;
  if (a.repeatsForever) return false;
  if (t <= 0) return from_ == to_ && v0_ == 0;
  if (a.kind == Animation::Kind::timing) return t >= a.duration;
  double tolerance = std::max(kSettleAbsolute, kSettleFraction * std::fabs(from_ - to_));
  // The speed counts too: a spring crossing its target is close to it but still moving.
  return std::fabs(value(now) - to_) < tolerance && std::fabs(velocity(now)) < tolerance * 10;
}

bool AnimatedValue::settledWithin(double now, double tolerance) const {
  if (!animation_) return true;
  const Animation& a = *animation_;
  if (a.repeatsForever) return false;
  double t = now - start_ - a.delay;
  if (t <= 0) return from_ == to_ && v0_ == 0;
  if (a.kind == Animation::Kind::timing) return t >= a.duration;
  // With response 0.5, damping 0.5, a distance of 100 from rest and a tolerance of 0.5, this holds
  // from about 0.87 s.
  return a.spring.bound(from_ - to_, v0_, t) < tolerance;
}

void AnimatedValue::finishIfSettled(double now, double tolerance) {
  if (animation_ && (tolerance > 0 ? settledWithin(now, tolerance) : settled(now))) {
    from_ = to_;
    v0_ = 0;
    animation_.reset();
  }
}

}  // namespace brim::ui

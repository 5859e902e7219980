#include "island/kit/VeyCharacter.h"

#include "ui/Painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace brim {

using namespace ui;

namespace {

constexpr double kFrameInterval = 1.0 / 30;
constexpr double kGazeReach = 440;  // points from the top centre of the screen
constexpr double kBlinkPeriod = 3.2;
constexpr double kBlinkHalf = 0.065;
// How far the drawing reaches beyond its square, in sizes: the glow
// (1.9 × 0.34 of the size about the centre) and the happy hop.
constexpr double kOutset = 0.3;
// A slow motion shows a frame once it has moved this far (points): a
// device pixel at scale 2.
constexpr double kStep = 0.5;
constexpr double kSlowest = 1.0;  // seconds between two frames at most

constexpr Color kEye = Color::rgb(0.11, 0.12, 0.15);
constexpr Color kArm = Color::rgb(0.97, 0.95, 0.92);
constexpr Color kBodyTop = Color::rgb(1.0, 0.99, 0.97);
constexpr Color kBodyMiddle = Color::rgb(0.95, 0.93, 0.89);
constexpr Color kBodyBottom = Color::rgb(0.86, 0.83, 0.80);
constexpr Color kCheek = Color::rgb(1.0, 0.55, 0.62, 0.5);

}  // namespace

VeyCharacter::Motion VeyCharacter::motion(Mood mood, double S, double t) {
  switch (mood) {
    case Mood::sleeping:
      return {0, 0, 1, 1 + 0.02 * std::sin(1.2 * t)};
    case Mood::idle: {
      double s = std::sin(2.2 * t);
      return {-0.012 * S * s, 0, 1 - 0.02 * s, 1 + 0.03 * s};
    }
    case Mood::happy: {
      double m = std::fabs(std::sin(7 * t));
      return {-0.11 * S * m, 0, 1 - 0.05 * m, 1 + 0.08 * m};
    }
    case Mood::dancing: {
      double u = std::sin(6.2 * t);
      return {-0.06 * S * std::fabs(u), 0.15 * u, 1 + 0.05 * u, 1 - 0.05 * u};
    }
    case Mood::worried:
      return {0, 0.05 * std::sin(2.4 * t), 1, 1};
  }
  return {};
}

namespace {

// The pointer's offset from the top centre of the main screen, and its
// distance (at least 1); none without a main screen.
std::optional<std::pair<Point, double>> fromTopCentre(const Screens& screens) {
  auto screen = screens.mainScreen();
  if (!screen) return std::nullopt;
  Point pointer = screens.pointerLocation();
  Point v{pointer.x - screen->frame.midX(), pointer.y - screen->frame.maxY()};
  return std::pair{v, std::max(1.0, std::hypot(v.x, v.y))};
}

}  // namespace

bool VeyCharacter::wanders(const Screens& screens) {
  auto from = fromTopCentre(screens);
  return from && std::min(1.0, from->second / kGazeReach) < 0.25;
}

Point VeyCharacter::gaze(const Screens& screens, Mood mood, double S, double t) {
  if (mood == Mood::sleeping) return {};
  auto from = fromTopCentre(screens);
  if (!from) return {};
  double dx = from->first.x, dyUp = from->first.y, d = from->second;
  double k = std::min(1.0, d / kGazeReach);
  double L = 0.07 * S;
  Point e{dx / d * L * k, -dyUp / d * L * k};
  if (k < 0.25) {
    e.x += 0.02 * S * std::sin(0.7 * t);
    e.y += 0.015 * S * std::sin(0.9 * t + 1);
  }
  return e;
}

double VeyCharacter::eyeOpenness(Mood mood, double t) {
  if (mood == Mood::sleeping) return 0.05;
  double phi = std::fmod(t, kBlinkPeriod);
  if (phi < 2 * kBlinkHalf) return std::max(0.08, std::fabs(phi - kBlinkHalf) / kBlinkHalf);
  return 1;
}

double VeyCharacter::pace(Mood mood, double S, Wave wave, bool wandering) {
  if (wave == Wave::waving) return kFrameInterval;
  // The fastest point's speed in sizes per second (the sines' peaks): the
  // body's corners under its offset and stretch (half the body is 0.34 wide
  // and 0.316 high) or its rotation (0.464 from the centre), the eyes'
  // wander on top.
  double speed = 0;
  switch (mood) {
    case Mood::sleeping: speed = 0.316 * 0.02 * 1.2; break;
    case Mood::idle: speed = std::hypot(0.012 * 2.2 + 0.316 * 0.03 * 2.2, 0.34 * 0.02 * 2.2); break;
    case Mood::happy: speed = 0.11 * 7; break;
    case Mood::dancing: speed = 0.06 * 6.2 + 0.464 * 0.15 * 6.2; break;
    case Mood::worried: speed = 0.464 * 0.05 * 2.4; break;
  }
  if (wandering && mood != Mood::sleeping) speed += std::hypot(0.02 * 0.7, 0.015 * 0.9);
  const double points = speed * S;
  return points > 0 ? std::clamp(kStep / points, kFrameInterval, kSlowest) : kSlowest;
}

namespace {

// The body's corners and the eyes' centres as the frame at t draws them,
// about the canvas centre (the gaze's part that follows the pointer left
// out: it moves only with the pointer).
std::array<Point, 6> figurePoints(Mood mood, double S, double t, bool wandering) {
  const double R = 0.34 * S, bw = 2 * R, bh = 1.86 * R;
  const VeyCharacter::Motion m = VeyCharacter::motion(mood, S, t);
  Point e;
  if (wandering && mood != Mood::sleeping) e = {0.02 * S * std::sin(0.7 * t), 0.015 * S * std::sin(0.9 * t + 1)};
  std::array<Point, 6> points = {Point{-bw / 2, -bh / 2}, Point{bw / 2, -bh / 2}, Point{-bw / 2, bh / 2},
                                 Point{bw / 2, bh / 2},   Point{-0.4 * R + e.x, e.y}, Point{0.4 * R + e.x, e.y}};
  const double c = std::cos(m.rotation), s = std::sin(m.rotation);
  for (Point& p : points) {
    const double x = p.x * m.scaleX, y = p.y * m.scaleY;
    p = {x * c - y * s, m.dy + x * s + y * c};
  }
  return points;
}

// How far the figure's points lie from where they were.
double travel(const std::array<Point, 6>& from, const std::array<Point, 6>& to) {
  double most = 0;
  for (std::size_t i = 0; i < from.size(); ++i) most = std::max(most, std::hypot(to[i].x - from[i].x, to[i].y - from[i].y));
  return most;
}

}  // namespace

double VeyCharacter::nextFrame(Mood mood, double S, Wave wave, double t, bool wandering, bool pointerMoved) {
  const bool gazes = mood != Mood::sleeping;
  if (gazes && pointerMoved) return t + kFrameInterval;
  // At least the pace of the motion's fastest; longer, in whole display
  // frames, while the sines run slow, as long as no point travels a step
  // by then (looked at along the way: a bob turning back comes home).
  const double fastest = pace(mood, S, wave, wandering);
  double wait = fastest;
  if (fastest > kFrameInterval) {
    const auto from = figurePoints(mood, S, t, wandering);
    for (double longer = fastest + kFrameInterval; longer <= kSlowest + 1e-9; longer += kFrameInterval) {
      bool still = true;
      for (double f : {0.25, 0.5, 0.75, 1.0}) still = still && travel(from, figurePoints(mood, S, t + f * longer, wandering)) <= kStep;
      if (!still) break;
      wait = longer;
    }
  }
  double next = t + wait;
  if (mood != Mood::sleeping && mood != Mood::happy) {
    const double phi = std::fmod(t, kBlinkPeriod);
    if (phi >= 0 && phi < 2 * kBlinkHalf) return t + kFrameInterval;
    next = std::max(t + kFrameInterval, std::min(next, t - phi + (phi < 0 ? 0 : kBlinkPeriod)));
  }
  return next;
}

Rect VeyCharacter::reach(Mood mood, double S, Wave wave, Size canvas, double t) {
  const double R = 0.34 * S;
  // The arm swings far around the body: the whole square with its outset.
  if (wave == Wave::waving) return Rect{0, 0, canvas.width, canvas.height}.grownBy(kOutset * S);
  const Motion m = motion(mood, S, t);
  const double bw = 2 * R, bh = 1.86 * R;
  // The body with its belly tint, which hangs below it down to 0.6 bh (the
  // eyes, mouth and cheeks lie inside), under the motion, with a stroke's
  // width to spare.
  const double margin = 0.1 * R;
  const double left = -bw / 2 * m.scaleX - margin, right = bw / 2 * m.scaleX + margin;
  const double top = -bh / 2 * m.scaleY - margin, bottom = 0.6 * bh * m.scaleY + margin;
  const double c = std::cos(m.rotation), s = std::sin(m.rotation);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (double x : {left, right})
    for (double y : {top, bottom}) {
      const double px = x * c - y * s, py = x * s + y * c;
      x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
  Rect r{canvas.width / 2 + x0, canvas.height / 2 + m.dy + y0, x1 - x0, y1 - y0};
  if (mood == Mood::sleeping) {
    // The "z", centred at (0.6R, -0.55R) of the body, a letter of 0.16 S.
    const Point z{canvas.width / 2 + 0.6 * R, canvas.height / 2 - 0.55 * R};
    const double x0 = std::min(r.x, z.x - 0.16 * S), y0 = std::min(r.y, z.y - 0.16 * S);
    r = {x0, y0, std::max(r.maxX(), z.x + 0.16 * S) - x0, std::max(r.maxY(), z.y + 0.16 * S) - y0};
  }
  return r;
}

std::string VeyCharacter::glowKey(double S, Color accent) {
  char key[96];
  std::snprintf(key, sizeof key, "vey.glow|%.4g|%.4g|%.4g|%.4g|%.4g", S, accent.red, accent.green, accent.blue, accent.alpha);
  return key;
}

View VeyCharacter::body() const {
  VeyCharacter self = *this;
  // Each frame redraws only what moved of the figure, without building the
  // tree around it again, and only once it moved enough to be seen: the
  // home around it stays still.
  struct Seen {
    Point pointer;
    bool wandering = false;
  };
  auto seen = std::make_shared<Seen>();
  return TickingCanvas({.interval = kFrameInterval,
                        .outset = kOutset * size_,
                        .look = [](double t) { return std::hash<double>{}(t); },
                        .reach = [self](double t) { return reach(self.mood_, self.size_, self.wave_, {self.size_, self.size_}, t); },
                        .draw = [self](Painter& p, Size s, double t) { self.draw(p, s, t); },
                        .next = [self, seen](double t) {
                          const Point pointer = self.screens_->pointerLocation();
                          const bool moved = pointer != seen->pointer;
                          seen->pointer = pointer;
                          if (moved) seen->wandering = wanders(*self.screens_);
                          return nextFrame(self.mood_, self.size_, self.wave_, t, seen->wandering, moved);
                        }})
      .frame(size_, size_);
}

void VeyCharacter::draw(Painter& p, Size canvas, double t) const {
  const double S = size_, R = 0.34 * S;
  const double cx = canvas.width / 2, cy = canvas.height / 2;
  const Motion m = motion(mood_, S, t);
  const Point e = gaze(*screens_, mood_, S, t);
  const double o = eyeOpenness(mood_, t);

  // 1. The glow stays still whatever the body does; it depends only on the
  // size and the accent, so it is drawn once and kept.
  {
    Rect box{cx - 1.9 * R, cy - 1.9 * R, 3.8 * R, 3.8 * R};
    auto at = p.translate(box.x, box.y);
    p.cached(glowKey_, {0, 0, box.width, box.height}, [&](Painter& g) {
      Point c{1.9 * R, 1.9 * R};
      g.fill(Path::circle(c, 1.9 * R), RadialGradient{{{0, accent_.opacity(0.32)}, {1, accent_.opacity(0)}}, c, 0.6 * R, 1.9 * R});
    });
  }

  auto place = p.translate(cx, cy + m.dy);
  auto turn = p.rotate(m.rotation);
  auto stretch = p.scale(m.scaleX, m.scaleY);
  if (!stretch) return;

  const double bw = 2 * R, bh = 1.86 * R;
  // 2. The waving arm, behind the body, in a frame of its own.
  if (wave_ == Wave::waving) {
    const double aw = 0.3 * R, al = 1.1 * R;
    auto shoulder = p.translate(0.3 * bw, -0.02 * bh);
    auto swing = p.rotate(0.62 + 0.42 * std::sin(9 * t));
    p.fill(Path::roundedRect({-aw / 2, -al, aw, al}, aw / 2, aw / 2, CornerStyle::continuous), kArm);
    p.fill(Path::ellipse({-0.72 * aw, -al - 0.5 * aw, 1.45 * aw, 1.45 * aw}), kArm);
  }

  // 3. Body and 4. belly tint.
  p.fill(Path::roundedRect({-bw / 2, -bh / 2, bw, bh}, 0.44 * bw, 0.48 * bh, CornerStyle::continuous),
         LinearGradient::even({kBodyTop, kBodyMiddle, kBodyBottom}, {0, -bh / 2}, {0, bh / 2}));
  p.fill(Path::ellipse({-0.4 * bw, 0.1 * bh, 0.8 * bw, 0.5 * bh}),
         RadialGradient{{{0, Color::clear()}, {1, accent_.opacity(0.14)}}, {0, 0.35 * bh}, 0.1 * bw, 0.5 * bw});

  // 5. Eyes.
  const double ew = 0.42 * R, eh = 0.6 * R;
  for (double x : {-0.4 * R, 0.4 * R}) {
    if (mood_ == Mood::happy) {
      Path arch;
      arch.moveTo({x - 0.6 * ew + e.x, e.y}).quadTo({x + e.x, -0.8 * ew + e.y}, {x + 0.6 * ew + e.x, e.y});
      p.stroke(arch, kEye, 0.14 * R, LineCap::round);
      continue;
    }
    double h = eh * o;
    p.fill(Path::roundedRect({x - ew / 2 + e.x, -h / 2 + e.y, ew, h}, ew / 2, std::min(ew / 2, h / 2), CornerStyle::continuous), kEye);
    if (o > 0.6) p.fill(Path::ellipse({x + e.x - 0.02 * ew, e.y - 0.26 * eh, 0.38 * ew, 0.38 * ew}), Color::white(0.95));
  }

  // 6. Mouth.
  const double my = 0.5 * R;
  if (mood_ == Mood::happy || mood_ == Mood::dancing) {
    Path smile;
    smile.moveTo({0.3 * e.x - 0.14 * R, my}).quadTo({0.3 * e.x, my + 0.16 * R}, {0.3 * e.x + 0.14 * R, my});
    p.stroke(smile, kEye.opacity(0.8), 0.06 * R, LineCap::round);
  } else if (mood_ == Mood::worried) {
    Path frown;
    frown.moveTo({-0.1 * R, my + 0.03 * R}).quadTo({0, my - 0.06 * R}, {0.1 * R, my + 0.03 * R});
    p.stroke(frown, kEye.opacity(0.7), 0.05 * R, LineCap::round);
  }

  // 7. Cheeks.
  if (mood_ == Mood::happy)
    for (double x : {-0.56 * R, 0.56 * R}) p.fill(Path::ellipse({x - 0.12 * R, 0.28 * R, 0.24 * R, 0.16 * R}), kCheek);

  // 8. The sleep letter.
  if (mood_ == Mood::sleeping)
    p.text("z", TextStyle{Font::system(0.16 * S, Font::bold), Color::white(0.5)}, {0.6 * R, -0.55 * R}, UnitPoint::center());
}

}  // namespace brim

#include "island/kit/VeyCharacter.h"

#include "ui/Painter.h"

#include <cmath>
#include <cstdio>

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

Point VeyCharacter::gaze(const Screens& screens, Mood mood, double S, double t) {
  if (mood == Mood::sleeping) return {};
  auto screen = screens.mainScreen();
  if (!screen) return {};
  Point pointer = screens.pointerLocation();
  double dx = pointer.x - screen->frame.midX();
  double dyUp = pointer.y - screen->frame.maxY();
  double d = std::max(1.0, std::hypot(dx, dyUp));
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

View VeyCharacter::body() const {
  VeyCharacter self = *this;
  // Each tick redraws the figure's own square (and the glow and hop around
  // it) without building the tree around it again: the figure moves all the
  // time, the home around it does not.
  return TickingCanvas({.interval = kFrameInterval,
                        .outset = kOutset * size_,
                        .look = [](double t) { return std::hash<double>{}(t); },
                        .draw = [self](Painter& p, Size s, double t) { self.draw(p, s, t); }})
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
    char key[96];
    std::snprintf(key, sizeof key, "vey.glow|%.4g|%.4g|%.4g|%.4g|%.4g", S, accent_.red, accent_.green, accent_.blue, accent_.alpha);
    Rect box{cx - 1.9 * R, cy - 1.9 * R, 3.8 * R, 3.8 * R};
    auto at = p.translate(box.x, box.y);
    p.cached(key, {0, 0, box.width, box.height}, [&](Painter& g) {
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

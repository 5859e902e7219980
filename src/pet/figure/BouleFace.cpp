// The face: eyes, brows, cheeks and mouth by mood, around the face's centre.
#include "pet/figure/Boule.h"
#include "pet/figure/FigureGeometry.h"
#include "pet/figure/Smile.h"
#include "ui/Painter.h"

#include <cmath>

namespace brim {

using namespace ui;

namespace {

using figure::centred;

// Rounded with continuous corners, softer than a plain capsule.
Path softCapsuleAt(Point c, double w, double h) {
  return Path::roundedRect(centred(c, w, h), std::min(w, h) / 2, CornerStyle::continuous);
}

void arc(Painter& p, bool up, Point c, double w, double h, double width) {
  p.stroke(Smile{up}.path(centred(c, w, h)), Boule::ink, width, LineCap::round);
}

}  // namespace

void Boule::eye(Painter& p, Mood m, double side, double eyeScale) const {
  const double s = size;
  switch (m) {
    case Mood::happy:
      arc(p, true, {}, 0.15 * s, 0.08 * s, 0.045 * s);
      return;
    case Mood::sleepy:
      arc(p, false, {}, 0.13 * s, 0.05 * s, 0.04 * s);
      return;
    case Mood::dizzy: {
      // Rings lying inside their circle's edge; the inner one shifted outwards.
      StrokeStyle ring{0.025 * s, LineCap::butt, StrokePlacement::inside, {}};
      p.stroke(Path::circle({}, 0.075 * s), ink, ring);
      p.stroke(Path::circle({side * 0.015 * s, 0}, 0.035 * s), ink, ring);
      return;
    }
    case Mood::love: {
      // The heart at a font size of 0.15 s: a symbol box of 1.2 × that.
      double side2 = 1.2 * 0.15 * s;
      p.symbol("heart.fill", centred({}, side2, side2), cheek);
      return;
    }
    default:
      break;
  }
  const double k = m == Mood::excited ? 1.2 : 1.0;
  const bool tall = m == Mood::calm || m == Mood::curious || m == Mood::excited;
  const double w = 0.12 * s * k, h = (tall ? 0.18 : 0.13) * s * k;
  // Only the capsule eyes close for a blink, highlight included.
  double squash = std::isfinite(eyeScale) ? std::clamp(eyeScale, 0.0, 1.0) : 1.0;
  auto blink = p.scale(1, squash);
  p.fill(softCapsuleAt({}, w, h), ink);
  const double d = 0.045 * s * k;
  p.fill(Path::circle({0.015 * s, -0.03 * s * k}, d / 2), Color::white(0.92));
}

void Boule::mouth(Painter& p, Mood m) const {
  const double s = size;
  switch (m) {
    case Mood::calm: arc(p, false, {}, 0.16 * s, 0.06 * s, 0.035 * s); break;
    case Mood::happy: arc(p, false, {}, 0.22 * s, 0.06 * s, 0.035 * s); break;
    case Mood::love: arc(p, false, {}, 0.2 * s, 0.07 * s, 0.035 * s); break;
    case Mood::sad: arc(p, true, {}, 0.15 * s, 0.05 * s, 0.035 * s); break;
    case Mood::curious:
    case Mood::dizzy: p.fill(Path::circle({}, 0.035 * s), ink); break;
    case Mood::sleepy: p.fill(Path::ellipse(centred({}, 0.06 * s, 0.05 * s)), ink); break;
    case Mood::worried: p.fill(softCapsuleAt({}, 0.1 * s, 0.03 * s), ink); break;
    case Mood::excited: {
      // The tongue is cut to the open mouth, so its lower edge follows it.
      Path open = Path::ellipse(centred({}, 0.15 * s, 0.11 * s));
      auto clip = p.clip(open);
      p.fill(open, ink);
      p.fill(Path::ellipse(centred({0, 0.03 * s}, 0.08 * s, 0.045 * s)), cheek);
      break;
    }
  }
}

void Boule::face(Painter& p, Mood m, double eyeScale) const {
  const double s = size;
  for (int side : {-1, 1}) {
    {
      auto at = p.translate(side * 0.17 * s, -0.07 * s);
      eye(p, m, side, eyeScale);
    }
    if (m == Mood::worried || m == Mood::sad) {
      const double turn = side * (m == Mood::sad ? 20 : 16) * M_PI / 180;
      auto at = p.translate(side * 0.18 * s, -0.2 * s);
      auto rot = p.rotate(turn);
      p.fill(softCapsuleAt({}, 0.13 * s, 0.03 * s), ink);
    }
    p.fill(Path::ellipse(centred({side * 0.3 * s, 0.06 * s}, 0.16 * s, 0.08 * s)), cheek.opacity(0.55));
  }
  auto at = p.translate(0, 0.11 * s);
  mouth(p, m);
}

}  // namespace brim

// The doctor's outfit and the dirt marks: coat, dirt spots and stethoscope
// laid out in the body box, the head mirror around the headwear point.
#include "pet/figure/Boule.h"
#include "pet/figure/FigureGeometry.h"
#include "ui/Painter.h"

namespace brim {

using namespace ui;

namespace {

constexpr Color kBandBottom = Color::rgb(0.9, 0.92, 0.93);
constexpr Color kPen = Color::rgb(0.35, 0.45, 0.75);
constexpr Color kDirt = Color::rgb(0.55, 0.42, 0.30);
constexpr Color kChestPiece = Color::rgb(0.7, 0.72, 0.75);
constexpr Color kMirrorMiddle = Color::rgb(0.78, 0.8, 0.84);
constexpr Color kMirrorEdge = Color::rgb(0.6, 0.62, 0.67);
constexpr Color kMirrorRim = Color::rgb(0.55, 0.57, 0.62);

using figure::centred;
using figure::inside;

// A point of the body box in units of its width and height, from its
// top-left corner, in the figure's coordinates (origin at the box's centre).
struct BoxUnits {
  double w, h;
  Point at(double x, double y) const { return {(x - 0.5) * w, (y - 0.5) * h}; }
};

}  // namespace

void Boule::coat(Painter& p) const {
  const BoxUnits b{size, 0.92 * size};
  const double w = b.w, h = b.h;
  Rect band{-w / 2, b.at(0, 0.68).y, w, 0.32 * h};
  p.fill(Path::rect(band), LinearGradient::even({Color::white(), kBandBottom}, {0, band.minY()}, {0, band.maxY()}));
  Path neck;
  neck.moveTo(b.at(0.32, 0.68)).lineTo(b.at(0.5, 0.8)).lineTo(b.at(0.68, 0.68));
  p.stroke(neck, Color::black(0.13), StrokeStyle{0.018 * w, LineCap::round, StrokePlacement::centred, {}});
  // The pocket is 0.1 w tall, not 0.1 h.
  p.stroke(Path::roundedRect(centred(b.at(0.8, 0.9), 0.15 * w, 0.1 * w), 0.02 * w), Color::black(0.12), inside(0.012 * w));
  Rect pen = centred(b.at(0.83, 0.845), 0.025 * w, 0.09 * w);
  p.fill(Path::roundedRect(pen, 0.0125 * w, CornerStyle::continuous), kPen);
}

void Boule::taches(Painter& p) const {
  const BoxUnits b{size, 0.92 * size};
  const double w = b.w;
  struct Spot {
    double x, y, width, height, opacity;
  };
  const Spot spots[] = {
      {0.22, 0.38, 0.16, 0.1, 0.35},
      {0.8, 0.26, 0.1, 0.07, 0.30},
      {0.4, 0.8, 0.2, 0.09, 0.32},
      {0.62, 0.16, 0.05, 0.05, 0.30},
  };
  for (const Spot& s : spots) p.fill(Path::ellipse(centred(b.at(s.x, s.y), s.width * w, s.height * w)), kDirt.opacity(s.opacity));
}

void Boule::stethoscope(Painter& p) const {
  const BoxUnits b{size, 0.92 * size};
  const double w = b.w;
  Path tube;
  tube.moveTo(b.at(0.2, 0.64)).quadTo(b.at(0.24, 0.88), b.at(0.5, 0.88)).quadTo(b.at(0.76, 0.88), b.at(0.8, 0.64));
  tube.moveTo(b.at(0.5, 0.88)).quadTo(b.at(0.47, 0.97), b.at(0.36, 0.97));
  p.stroke(tube, scrub, StrokeStyle{0.035 * w, LineCap::round, StrokePlacement::centred, {}});
  // The chest piece hangs below the body box, uncut.
  Rect piece = centred(b.at(0.34, 0.97), 0.12 * w, 0.12 * w);
  Path disc = Path::ellipse(piece);
  p.fill(disc, LinearGradient::even({Color::white(), kChestPiece}, {piece.minX(), piece.minY()}, {piece.maxX(), piece.maxY()}));
  p.stroke(disc, Color::black(0.25), inside(0.012 * w));
}

void Boule::headMirror(Painter& p) const {
  const double w = size, h = 0.92 * size;
  p.fill(Path::capsule(centred({0, -0.36 * h}, 0.62 * w, 0.035 * w)), Color::black(0.18));
  Rect disc = centred({0, -0.4 * h}, 0.2 * w, 0.2 * w);
  Path mirror = Path::ellipse(disc);
  p.fill(mirror, RadialGradient{{{0, Color::white()}, {0.5, kMirrorMiddle}, {1, kMirrorEdge}},
                                {disc.x + 0.35 * disc.width, disc.y + 0.3 * disc.height}, 0, 0.12 * w});
  p.stroke(mirror, kMirrorRim, inside(0.015 * w));
  p.fill(Path::circle({0, -0.4 * h}, 0.02 * w), ink.opacity(0.75));
}

}  // namespace brim

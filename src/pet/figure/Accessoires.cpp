/*
 * Paints small vector props back to front, so the order of the fills decides what covers what.
 * Shifts along the body are mostly fractions of h while the props' own dimensions are fractions of
 * w, so a change of h alone moves a prop without deforming it. Translations, rotations and clips
 * are held by local guards that last until the end of their scope, which is why some steps sit in
 * their own braces. Nothing is kept between calls.
 */
#include "pet/figure/Accessoires.h"

#include "base/Numbers.h"
#include "pet/figure/Boule.h"
#include "pet/figure/FigureGeometry.h"
#include "pet/figure/Triangle.h"
#include "ui/Painter.h"

#include <cmath>

namespace brim {

using namespace ui;

namespace {

constexpr Color kPuff = Color::rgb(0.90, 0.91, 0.93);
constexpr Color kHatBand = Color::rgb(0.88, 0.89, 0.91);
// The same numbers as the bed's kBlanketBottom, and both gradients start from Boule::scrub:
// changing one alone makes beanie and blanket differ.
constexpr Color kDome = Color::rgb(0.27, 0.60, 0.57);
constexpr Color kBrim = Color::rgb(0.95, 0.95, 0.93);
constexpr Color kPompom = Color::rgb(0.97, 0.97, 0.95);
constexpr Color kLeaf = Color::rgb(0.42, 0.66, 0.40);
constexpr Color kLilac = Color::rgb(0.75, 0.62, 0.95);
constexpr Color kWrapBottom = Color::rgb(0.78, 0.26, 0.32);
constexpr Color kKnot = Color::rgb(0.90, 0.40, 0.50);
constexpr Color kNoseInner = Color::rgb(1.00, 0.45, 0.45);
constexpr Color kNoseOuter = Color::rgb(0.90, 0.25, 0.30);

using figure::capsuleAt;
using figure::centred;
using figure::inside;


// The ends are y values in the painter's current space, so r has to be the rect of the shape being
// filled.
LinearGradient vertical(Color top, Color bottom, Rect r) { return LinearGradient::even({top, bottom}, {0, r.minY()}, {0, r.maxY()}); }

}  // namespace

void Accessoires::toque(Painter& p, double w, double h) {
  auto up = p.translate(0, -0.5 * h);
  for (int x : {-1, 0, 1}) {
    double d = x == 0 ? 0.30 * w : 0.24 * w;
    Rect box = centred({0.15 * w * x, x == 0 ? -0.10 * w : -0.04 * w}, d, d);
    Path puff = Path::ellipse(box);
    p.fill(puff, RadialGradient{{{0, Color::white()}, {1, kPuff}}, {box.x + 0.4 * d, box.y + 0.35 * d}, 0, 0.16 * w});
    p.stroke(puff, Color::black(0.07), inside(0.8));
  }
  // Spans y from 0 to 0.14 w and is painted after the puffs to cover their bottoms, which reach
  // 0.05 w (middle) and 0.08 w (sides).
  Rect band = centred({0, 0.07 * w}, 0.50 * w, 0.14 * w);
  Path shape = Path::roundedRect(band, 0.03 * w);
  p.fill(shape, vertical(Color::white(), kHatBand, band));
  p.stroke(shape, Color::black(0.08), inside(0.8));
}

void Accessoires::bonnet(Painter& p, double w, double h) {
  auto up = p.translate(0, -0.42 * h);
  {
    // The dome shows from its top to 0.015 w below its centre line.
    Rect dome = centred({}, 0.74 * w, 0.46 * w);
    // The clip has to end with this block: the brim reaches down to 0.09 w and would otherwise be
    // cut at 0.015 w.
    auto mask = p.clip(Path::rect(centred({0, -0.11 * w}, 0.74 * w, 0.25 * w)));
    p.fill(Path::ellipse(dome), vertical(Boule::scrub, kDome, dome));
  }
  p.fill(capsuleAt({0, 0.03 * w}, 0.78 * w, 0.12 * w), kBrim);
  // Nine ribs and eight gaps make 0.388 w, so the rib centres run from -0.188 w to 0.188 w in
  // steps of 0.047 w.
  const double rib = 0.012 * w, gap = 0.035 * w, row = 9 * rib + 8 * gap;
  for (int i = 0; i < 9; ++i) {
    double x = -row / 2 + rib / 2 + i * (rib + gap);
    p.fill(capsuleAt({x, 0.03 * w}, rib, 0.12 * w - 2 * 0.015 * w), Color::black(0.08));
  }
  p.fill(Path::circle({0, -0.27 * w}, 0.07 * w), kPompom);
}

void Accessoires::couronne(Painter& p, double w, double h) {
  const Color petals[] = {Boule::cheek, jaune, Color::white(), kLilac, Boule::cheek, jaune, Color::white()};
  // A loop of its own, so that no leaf lies over a neighbouring flower's petals; its t has to
  // match the flowers' below.
  for (int i = 0; i < 7; ++i) {
    double t = (i - 3) * 0.12;
    auto at = p.translate(w * (t + 0.05), -0.43 * h + 0.3 * w * std::fabs(t) + 0.02 * w);
    auto turn = p.rotate(radians(i % 2 == 0 ? 30 : -30));
    p.fill(capsuleAt({}, 0.10 * w, 0.045 * w), kLeaf);
  }
  for (int i = 0; i < 7; ++i) {
    // From -0.36 to 0.36: the |t| term sets the end flowers 0.108 w lower than the middle one.
    double t = (i - 3) * 0.12;
    auto at = p.translate(w * t, -0.44 * h + 0.3 * w * std::fabs(t));
    for (int k = 0; k < 5; ++k) {
      auto turn = p.rotate(radians(k * 72));
      p.fill(Path::circle({0, -0.04 * w}, 0.0375 * w), petals[i]);
    }
    p.fill(Path::circle({}, 0.0225 * w), i % 3 == 1 ? Color::white() : jaune);
  }
}

void Accessoires::lunettes(Painter& p, double w) {
  for (int x : {-1, 1}) {
    Path lens = Path::circle({0.17 * w * x, -0.07 * w}, 0.125 * w);
    p.fill(lens, Color::white(0.18));
    p.stroke(lens, Boule::ink, inside(0.022 * w));
  }
  // The bridge stops short of the lenses.
  p.fill(capsuleAt({0, -0.08 * w}, 0.08 * w, 0.02 * w), Boule::ink);
}

void Accessoires::echarpe(Painter& p, double w, double h) {
  {
    Rect wrap = centred({0, 0.30 * h}, 0.90 * w, 0.11 * w);
    Path shape = Path::capsule(wrap);
    auto clip = p.clip(shape);
    p.fill(shape, vertical(rouge, kWrapBottom, wrap));
    // The row is 0.63 w long and starts at -0.315 w; the capsule clip trims whatever passes the
    // wrap's outline.
    const double stripe = 0.03 * w, gap = 0.09 * w, row = 6 * stripe + 5 * gap;
    for (int i = 0; i < 6; ++i)
      p.fill(Path::rect({-row / 2 + i * (stripe + gap), wrap.y, stripe, wrap.height}), Color::white(0.55));
  }
  auto at = p.translate(-0.24 * w, 0.43 * h);
  auto turn = p.rotate(radians(-8));
  Rect tail = centred({}, 0.13 * w, 0.26 * w);
  Path shape = Path::roundedRect(tail, 0.03 * w);
  auto clip = p.clip(shape);
  p.fill(shape, rouge);
  const double stripe = 0.025 * w, gap = 0.05 * w, column = 3 * stripe + 2 * gap;
  for (int i = 0; i < 3; ++i) p.fill(Path::rect({tail.x, -column / 2 + i * (stripe + gap), tail.width, stripe}), Color::white(0.55));
}

void Accessoires::noeud(Painter& p, double w, double h) {
  auto down = p.translate(0, 0.34 * h);
  for (int x : {-1, 1}) {
    // Turned a quarter outwards: apexes point away from the knot.
    auto at = p.translate(0.06 * w * x, 0);
    // Turned after the shift: the other way round, the shift would turn too and put both triangles
    // on the knot's vertical axis.
    auto turn = p.rotate(radians(x * 90));
    p.fill(Triangle{}.path(centred({}, 0.12 * w, 0.11 * w)), Boule::cheek);
  }
  p.fill(Path::circle({}, 0.0275 * w), kKnot);
}

void Accessoires::rhume(Painter& p, double w) {
  Rect nose = centred({0, 0.02 * w}, 0.09 * w, 0.07 * w);
  // Centred on the corner of the nose's box, so the lighter red stays at the upper left.
  p.fill(Path::ellipse(nose), RadialGradient{{{0, kNoseInner}, {1, kNoseOuter}}, {nose.x, nose.y}, 0, 0.06 * w});
  auto at = p.translate(0.18 * w, 0.13 * w);
  auto turn = p.rotate(radians(-20));
  // Lies along x in the turned space, from -0.12 w to 0.12 w; the bulb's radius exceeds the tube's
  // half height by 0.005 w, so it bulges on both sides.
  Path tube = capsuleAt({}, 0.24 * w, 0.04 * w);
  p.fill(tube, Color::white());
  p.stroke(tube, Color::black(0.2), inside(0.7));
  // The bulb at the tube's left end, both aligned on their left edges.
  p.fill(Path::circle({-0.12 * w + 0.025 * w, 0}, 0.025 * w), rouge);
}

}  // namespace brim

#include "pet/figure/BedView.h"

#include "pet/figure/Boule.h"
#include "ui/Animation.h"
#include "ui/Painter.h"
#include "ui/ViewHost.h"

#include <cmath>
#include <cstdio>

namespace brim {

using namespace ui;

namespace {

constexpr Color kLightWood = Color::rgb(0.80, 0.64, 0.50);
constexpr Color kDarkWood = Color::rgb(0.66, 0.50, 0.38);
constexpr Color kPillow = Color::rgb(0.95, 0.95, 0.97);
constexpr Color kBlanketBottom = Color::rgb(0.27, 0.60, 0.57);

constexpr double kBreathHalf = 2.6;
constexpr double kLetterCycle = 2.4;
constexpr double kLetterDelay = 0.8;
constexpr double kFrameInterval = 1.0 / 30;

bool drawable(double size) { return std::isfinite(size) && size > 0; }

}  // namespace

Size BedView::frameSize(double size) {
  if (!drawable(size)) return {};
  return {size, 0.75 * size};
}

double BedView::blanketScale(double t) {
  if (!(t > 0) || !std::isfinite(t)) return 0.97;
  double cycles = t / kBreathHalf, whole = std::floor(cycles), f = cycles - whole;
  if (std::fmod(whole, 2.0) == 1.0) f = 1 - f;
  return 0.97 + (1.06 - 0.97) * ease(Curve::easeInOut, f);
}

double BedView::letterProgress(int i, double t) {
  double u = t - kLetterDelay * i;
  if (!(u > 0) || !std::isfinite(u)) return 0;
  return ease(Curve::easeOut, std::fmod(u, kLetterCycle) / kLetterCycle);
}

void BedView::draw(Painter& p, Point origin, double t) const {
  if (!drawable(size_)) return;
  const double S = size_, H = 0.75 * S;
  // The layout speaks from the frame's bottom-left corner, y up, in units
  // of S: a box of w × h with its bottom-left corner at (x, y).
  auto box = [&](double x, double y, double w, double h) { return Rect{x * S, H - (y + h) * S, w * S, h * S}; };
  auto at = p.translate(origin.x, origin.y);

  for (double x : {0.08, 0.86}) p.fill(Path::capsule(box(x, 0, 0.06, 0.12)), kDarkWood);
  p.fill(Path::roundedRect(box(0.03, 0.07, 0.94, 0.10), 0.04 * S), kLightWood);
  p.fill(Path::roundedRect(box(0.03, 0.07, 0.10, 0.42), 0.05 * S), kLightWood);
  p.fill(Path::roundedRect(box(0.89, 0.07, 0.08, 0.27), 0.05 * S), kLightWood);
  p.fill(Path::roundedRect(box(0.12, 0.16, 0.78, 0.08), 0.04 * S), Color::white());
  p.fill(Path::ellipse(box(0.13, 0.21, 0.24, 0.12)), kPillow);

  // The sleeper, placed by its frame's bottom-left corner.
  const Boule sleeper{.mood = Boule::Mood::sleepy, .size = 0.34 * S, .shadow = false, .tilt = -10, .plain = true};
  const Size f = sleeper.frame();
  const Rect figure = box(0.07, 0.27, f.width / S, f.height / S);
  sleeper.draw(p, {figure.midX(), figure.midY()}, sleeper.still());

  {
    const Rect blanket = box(0.15, 0.15, 0.74, 0.17);
    auto breathe = p.scale(1, blanketScale(t), {blanket.midX(), blanket.maxY()});
    p.fill(Path::roundedRect(blanket, 0.07 * S, CornerStyle::continuous),
           LinearGradient::even({Boule::scrub, kBlanketBottom}, {0, blanket.minY()}, {0, blanket.maxY()}));
    p.fill(Path::capsule({blanket.x + 0.01 * S, blanket.y, blanket.width - 0.02 * S, 0.045 * S}), Color::white());
  }

  for (int i = 0; i < 3; ++i) {
    const double f = letterProgress(i, t);
    if (f >= 0.999) continue;
    const TextStyle style{Font::system(S * (0.10 + 0.03 * i), Font::heavy).withRounded(), Color::white(0.9)};
    const Size glyph = p.measureText("z", style);
    const Rect letter = box(0.36 + 0.08 * i + 0.08 * f, 0.50 + 0.10 * i + 0.16 * f, 0, 0);
    // The letter with its shadow (whose blur stays 1 point at every size)
    // is the same picture all along its way: drawn once, then moved and faded.
    const Rect area = Rect{letter.x, letter.maxY() - glyph.height, glyph.width, glyph.height}.grownBy(3);
    char key[48];
    std::snprintf(key, sizeof key, "bed.z|%d|%.6g", i, S);
    auto only = p.clip(Path::rect(area));
    auto fade = p.opacity(1 - f);
    p.cached(key, area, [&](Painter& g) {
      auto shade = g.shadow(Color::black(0.4), 1);
      g.text("z", style, {letter.x, letter.maxY()}, UnitPoint::bottomLeading());
    });
  }
}

View BedView::body() const {
  const BedView self = *this;
  const Size f = frame();
  return TimelineView(kFrameInterval, [self](BuildContext& ctx, WallTime) {
           double& shownAt = ctx.state<double>("lit", NAN);
           if (std::isnan(shownAt)) shownAt = ctx.now();
           const double t = ctx.now() - shownAt;
           return Canvas([self, t](Painter& p, Size, WallTime) { self.draw(p, {}, t); });
         })
      .frame(f.width, f.height)
      .tag("lit");
}

}  // namespace brim

#include "pet/figure/Boule.h"

#include "base/Numbers.h"
#include "pet/figure/Accessoires.h"
#include "pet/figure/BouleMotion.h"
#include "ui/Animation.h"
#include "ui/Painter.h"

#include <cmath>
#include <cstdio>

namespace brim {

using namespace ui;

namespace {

constexpr double kFrameWidth = 1.6;
constexpr double kFrameHeight = 1.35 * 0.92;  // 1.242
constexpr double kBodyHeight = 0.92;

constexpr Color kFootBottom = Color::rgb(0.7, 0.67, 0.62);
constexpr Color kArmBottom = Color::rgb(0.88, 0.9, 0.91);

// A blink's frames: the eyes close in 0.06 s and open in 0.1 s.
constexpr double kBlinkFrame = 1.0 / 60;


}  // namespace

namespace {

// Everything draw() reads, in one key.
std::string drawingKey(const Boule& b, const Boule::Live& l) {
  char key[320];
  std::snprintf(key, sizeof key, "boule|%d|%d|%.9g|%.9g|%.9g|%.9g|%d|%.9g|%d|%d|%d|%d|%.9g|%.9g|%.9g|%.9g|%.9g|%d|%.9g|%.9g|%.9g|",
                int(b.mood), int(b.arms), b.look.width, b.look.height, b.size, b.breath, b.shadow, b.tilt, b.plain, b.malade,
                b.sale, b.accessoire.has_value(), l.leftArm, l.rightArm, l.tilt, l.look.width, l.look.height,
                int(l.fadingMood), l.moodMix, l.eyeScale, l.hop);
  std::string k = key;
  if (b.accessoire) k += *b.accessoire;
  return k;
}

// How far beyond its frame the figure may draw: headwear and the shadow
// reach about 0.11 s out, the top of a hop 0.37 s, a breath its stretch.
double reach(const Boule& b, const Boule::Live& l) {
  const double s = std::isfinite(b.size) ? std::fabs(b.size) : 0;
  const double breath = std::isfinite(b.breath) ? std::fabs(b.breath) : 0;
  return (l.hop != 0 ? 0.4 : 0.12) * s + 0.1 * breath * s + 1;
}

}  // namespace

bool Boule::drawable() const { return std::isfinite(size) && size > 0; }

Size Boule::frameSize(double size) {
  if (!std::isfinite(size) || !(size > 0)) return {};
  return {kFrameWidth * size, kFrameHeight * size};
}

Point Boule::pivot(double size) {
  Size f = frameSize(size);
  return {f.width / 2, f.height};
}

double Boule::armAngle(Arms arms, int side, double swing) {
  switch (arms) {
    case Arms::rest: return 18;
    case Arms::up: return 150;
    case Arms::hug: return 62;
    case Arms::wave: return side < 0 ? 18 : 125 + 40 * std::clamp(finiteOr(swing, 0), 0.0, 1.0);
  }
  return 18;
}

double Boule::hopOffset(double t, double s) {
  if (!(t > 0) || !(t < kHopDuration) || !std::isfinite(s)) return 0;
  const double crouch = 0.04 * s, top = -0.3 * s;
  // A short crouch along a cubic, then the jump and the landing on springs
  // of (duration 0.5, bounce 0.15) and (0.5, 0.3), each segment starting
  // from rest where the previous one left the value.
  if (t <= 0.08) {
    double f = t / 0.08;
    return crouch * f * f * (3 - 2 * f);
  }
  const Spring jump{0.5, 0.85}, land{0.5, 0.7};
  if (t <= 0.3) return top + jump.displacement(crouch - top, 0, t - 0.08);
  double lifted = top + jump.displacement(crouch - top, 0, 0.22);
  return land.displacement(lifted, 0, t - 0.3);
}

Size Boule::hopSquash(double v, double s) {
  if (!std::isfinite(v) || !(s > 0)) return {1, 1};
  return {1 - v / (6 * s), 1 + v / (8 * s)};
}

double Boule::waveSwing(double t) {
  if (!(t > 0)) return 0;
  int stroke = int(std::min(t / kWaveStroke, double(kWaveStrokes)));
  if (stroke >= kWaveStrokes) return 1;
  double f = ease(Curve::easeInOut, (t - stroke * kWaveStroke) / kWaveStroke);
  return stroke % 2 == 0 ? f : 1 - f;
}

Boule::Live Boule::still() const {
  Live l;
  l.leftArm = armAngle(arms, -1);
  l.rightArm = armAngle(arms, 1);
  l.tilt = finiteOr(tilt, 0);
  l.look = {finiteOr(look.width, 0), finiteOr(look.height, 0)};
  l.fadingMood = mood;
  return l;
}

Path Boule::bodyShape() const {
  const double s = size, h = kBodyHeight * s;
  return Path::roundedRect({-s / 2, -h / 2, s, h}, 0.42 * s, CornerStyle::continuous);
}

void Boule::arm(Painter& p, int side, double outward) const {
  const double s = size;
  const Point pivot{side * 0.44 * s, 0.02 * s};
  // angle(side) = −side × A: a positive A swings either arm outwards.
  auto turn = p.rotate(radians(-side * finiteOr(outward, 0)), pivot);
  const Rect box{pivot.x - 0.075 * s, pivot.y, 0.15 * s, 0.36 * s};
  const Path capsule = Path::roundedRect(box, 0.075 * s, CornerStyle::continuous);
  p.fill(capsule, LinearGradient::even({Color::white(), kArmBottom}, {0, box.minY()}, {0, box.maxY()}));
  p.fill(Path::capsule({box.x, box.maxY() - 0.1 * s, 0.15 * s, 0.1 * s}), light);
  p.stroke(capsule, Color::black(0.06), StrokeStyle{0.6, LineCap::butt, StrokePlacement::inside, {}});
}

void Boule::torso(Painter& p, const Live& live) const {
  const double s = size, h = kBodyHeight * s;
  const Rect box{-s / 2, -h / 2, s, h};
  const Path shape = bodyShape();

  // 4.1 body, 4.2 coat, 4.3 dirt spots, 4.4 rim and 4.5 stethoscope depend
  // only on the size and the dirt: drawn once and kept.
  {
    char key[48];
    std::snprintf(key, sizeof key, "boule.torso|%.6g|%d", s, sale ? 1 : 0);
    const Rect area{-s / 2 - 2, -h / 2 - 2, s + 4, 0.5 * h + 0.4924 * s + 4};
    p.cached(key, area, [&](Painter& g) {
      g.fill(shape, RadialGradient{{{0, light}, {0.5, light}, {1, shade}}, {box.x + 0.35 * s, box.y + 0.28 * h}, 0, 0.78 * s});
      {
        auto clip = g.clip(shape);
        coat(g);
        if (sale) taches(g);
      }
      {
        auto soft = g.blur(0.5);
        g.stroke(shape, Color::white(0.6), StrokeStyle{1, LineCap::butt, StrokePlacement::inside, {}});
      }
      stethoscope(g);
    });
  }
  // 4.6 scarf, 4.7 bow
  if (accessoire == "echarpe") Accessoires::echarpe(p, s, h);
  if (accessoire == "noeud") Accessoires::noeud(p, s, h);
  // 4.8 face layer, moved with the gaze
  {
    auto gaze = p.translate(0.05 * s * live.look.width, 0.035 * s * live.look.height);
    double mix = std::isfinite(live.moodMix) ? std::clamp(live.moodMix, 0.0, 1.0) : 1.0;
    if (mix < 1 && live.fadingMood != mood) {
      {
        auto fade = p.opacity(1 - mix);
        face(p, live.fadingMood, live.eyeScale);
      }
      auto fade = p.opacity(mix);
      face(p, mood, live.eyeScale);
    } else {
      face(p, mood, live.eyeScale);
    }
    if (malade) Accessoires::rhume(p, s);
    if (accessoire == "lunettes") Accessoires::lunettes(p, s);
  }
  // 4.9 headwear, moved less than the face; each piece is the same drawing
  // for a size, drawn once and kept.
  if (!plain) {
    auto gaze = p.translate(0.03 * s * live.look.width, 0.02 * s * live.look.height);
    enum class Head { mirror, toque, bonnet, couronne };
    Head head = accessoire == "toque"      ? Head::toque
                : accessoire == "bonnet"   ? Head::bonnet
                : accessoire == "couronne" ? Head::couronne
                                           : Head::mirror;
    char key[48];
    std::snprintf(key, sizeof key, "boule.head|%d|%.6g", int(head), s);
    p.cached(key, {-0.5 * s - 2, -0.75 * s - 2, s + 4, 0.55 * s + 4}, [&](Painter& g) {
      switch (head) {
        case Head::toque: Accessoires::toque(g, s, h); break;
        case Head::bonnet: Accessoires::bonnet(g, s, h); break;
        case Head::couronne: Accessoires::couronne(g, s, h); break;
        case Head::mirror: headMirror(g); break;
      }
    });
  }
}

void Boule::draw(Painter& p, Point centre, const Live& live) const {
  if (!drawable()) return;
  const double s = size, h = kBodyHeight * s;
  Live l = live;
  l.tilt = finiteOr(l.tilt, 0);
  l.look = {finiteOr(l.look.width, 0), finiteOr(l.look.height, 0)};
  const double v = finiteOr(l.hop, 0);
  const double b = finiteOr(breath, 0);

  auto at = p.translate(centre.x, centre.y);
  // The hop: moved down by v, squashed about the frame's bottom centre.
  auto down = p.translate(0, v);
  Size squash = hopSquash(v, s);
  auto flatten = p.scale(squash.width, squash.height, {0, kFrameHeight * s / 2});
  // The lean, about the body box's bottom centre.
  auto lean = p.rotate(radians(l.tilt), {0, h / 2});

  // 1 ground shadow: fixed for a size, drawn once and kept.
  if (shadow && !plain) {
    char key[48];
    std::snprintf(key, sizeof key, "boule.shadow|%.6g", s);
    const double margin = 0.03 * s * 3 + 1;
    Rect oval{-0.425 * s, 0.56 * h - 0.06 * s, 0.85 * s, 0.12 * s};
    p.cached(key, oval.grownBy(margin), [&](Painter& g) {
      auto soft = g.blur(0.03 * s);
      g.fill(Path::ellipse(oval), Color::black(0.4));
    });
  }
  if (!plain) {
    // 2 feet
    for (int side : {-1, 1}) {
      Rect foot{side * 0.2 * s - 0.12 * s, 0.47 * h - 0.065 * s, 0.24 * s, 0.13 * s};
      p.fill(Path::ellipse(foot), LinearGradient::even({shade, kFootBottom}, {0, foot.minY()}, {0, foot.maxY()}));
    }
    // 3 arms, left then right
    arm(p, -1, l.leftArm);
    arm(p, 1, l.rightArm);
  }
  // 4 torso, stretched by the breath about the body box's bottom centre
  auto stretch = p.scale(1 + 0.07 * b, 1 + 0.1 * b, {0, h / 2});
  torso(p, l);
}

View Boule::body() const {
  const Boule self = *this;
  const Size f = frameSize(size);
  return Component([self](BuildContext& ctx) {
           auto& motion = ctx.state<std::shared_ptr<BouleMotion>>("boule");
           const double now = ctx.now();
           if (!motion)
             motion = BouleMotion::show(self, ctx);
           else
             motion->update(self, now);
           const Live live = motion->live(now);
           // A spring, hop or wave set off by a rebuild asks for frames
           // until it settles; keyed by all it draws, so that a build that
           // changed nothing of it repaints nothing.
           if (motion->moving(now)) {
             ctx.host().requestFrameAt(now);
             return Canvas(drawingKey(self, live), reach(self, live),
                           [self, live](Painter& p, Size box, WallTime) { self.draw(p, {box.width / 2, box.height / 2}, live); });
           }
           // At rest only the eyes move, on the blinks planned ahead: the
           // host wakes at the next one and repaints the figure alone,
           // without building what holds it.
           std::shared_ptr<BouleMotion> m = motion;
           return TickingCanvas({.interval = kBlinkFrame,
                                 .outset = reach(self, live),
                                 .look = [m](double t) { return std::hash<double>{}(m->eyeScale(t)); },
                                 .draw = [self, m](Painter& p, Size box, double t) {
                                   self.draw(p, {box.width / 2, box.height / 2}, m->live(t));
                                 },
                                 .next = [m](double t) { return m->eyesNextChange(t); }});
         })
      .frame(f.width, f.height)
      .tag("boule");
}

}  // namespace brim

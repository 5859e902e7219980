#include "pet/figure/BouleMotion.h"

#include "base/Numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace brim {

using namespace ui;

namespace {

const Animation kTiltSpring = Animation::springy(0.6, 0.6);
const Animation kLookSpring = Animation::springy(0.35, 0.7);
const Animation kArmSpring = Animation::springy(0.4, 0.6);
const Animation kMoodFade = Animation::easeInOut(0.25);
const Animation kSwingBack = Animation::easeOut(0.2);

constexpr double kShortestPause = 2.4, kLongestPause = 5.5;
// A blink: the eyes close in 0.06 s (ease-in), open 0.11 s after it began
// in 0.1 s (ease-out); shut, they are a tenth of their height.
constexpr double kClosing = 0.06, kShut = 0.11, kOpening = 0.1;
constexpr double kEyesShut = 0.1;
// A host wakes a hair before the time asked (as it asks for canvases due by
// then): a wake that close has come.
constexpr double kEarly = 1e-5;


Boule::RandomSource ownSource() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0, 1)(*engine); };
}

}  // namespace

std::shared_ptr<BouleMotion> BouleMotion::show(const Boule& figure, const BuildContext& ctx) {
  BRIM_ASSERT_MAIN();
  return std::make_shared<BouleMotion>(Token{}, figure, ctx);
}

BouleMotion::BouleMotion(Token, const Boule& figure, const BuildContext& ctx)
    : ctx_(ctx),
      mood_(figure.mood),
      arms_(figure.arms),
      size_(figure.size),
      hop_(figure.hop),
      tilt_(finiteOr(figure.tilt, 0)),
      look_{finiteOr(figure.look.width, 0), finiteOr(figure.look.height, 0)},
      tiltValue_(tilt_),
      lookX_(look_.width),
      lookY_(look_.height),
      leftArm_(Boule::armAngle(figure.arms, -1)),
      rightArm_(Boule::armAngle(figure.arms, 1)),
      fadingMood_(figure.mood),
      random_(figure.random ? figure.random : ownSource()) {
  const double now = ctx_.now();
  wake_ = now + pause();
  // First shown waving: the wave starts at once.
  if (arms_ == Boule::Arms::wave) startWave(now);
}

BouleMotion::~BouleMotion() = default;

double BouleMotion::pause() {
  double u = random_();
  u = std::isfinite(u) ? std::clamp(u, 0.0, 1.0) : 0.5;
  return kShortestPause + (kLongestPause - kShortestPause) * u;
}

void BouleMotion::plan(double now) {
  while (wake_ <= now + kEarly) {
    const double wake = wake_;
    if (skipsBlink()) {
      wake_ = wake + pause();
    } else {
      blinkedBefore_ = blinkedAt_;
      blinkedAt_ = wake;
      wake_ = wake + kShut + pause();
    }
  }
}

double BouleMotion::eyeScale(double now) {
  plan(now);
  // A frame kept from before the last blink began shows the one before.
  const std::optional<double> blink = blinkedAt_ && now < *blinkedAt_ ? blinkedBefore_ : blinkedAt_;
  if (!blink) return 1;
  const double u = now - *blink;
  if (!(u > 0)) return 1;
  if (u < kClosing) return 1 + (kEyesShut - 1) * ease(Curve::easeIn, u / kClosing);
  if (u < kShut) return kEyesShut;
  if (u < kShut + kOpening) return kEyesShut + (1 - kEyesShut) * ease(Curve::easeOut, (u - kShut) / kOpening);
  return 1;
}

double BouleMotion::eyesNextChange(double now) {
  plan(now);
  if (blinkedAt_) {
    const double u = now - *blinkedAt_;
    if (u < kClosing) return now;
    if (u < kShut) return *blinkedAt_ + kShut;
    if (u < kShut + kOpening) return now;
  }
  // A mood that skips its blinks keeps the eyes open until it changes, and
  // only a rebuild changes it.
  if (skipsBlink()) return std::numeric_limits<double>::infinity();
  return wake_;
}

bool BouleMotion::blinking() {
  const double now = ctx_.now();
  plan(now);
  return blinkedAt_ && now >= *blinkedAt_ && now < *blinkedAt_ + kShut;
}

void BouleMotion::startWave(double now) {
  waveStart_ = now;
  swingBack_.retarget(0, std::nullopt, now);
}

double BouleMotion::swing(double now) const {
  if (arms_ == Boule::Arms::wave && waveStart_) return Boule::waveSwing(now - *waveStart_);
  return swingBack_.value(now);
}

void BouleMotion::update(const Boule& figure, double now) {
  BRIM_ASSERT_MAIN();
  // The wakes passed so far saw the mood as it was.
  plan(now);
  size_ = figure.size;
  if (figure.hop != hop_) {
    hop_ = figure.hop;
    hopStart_ = now;
  }
  double tilt = finiteOr(figure.tilt, 0);
  if (tilt != tilt_) {
    tilt_ = tilt;
    tiltValue_.retarget(tilt, kTiltSpring, now);
  }
  Size look{finiteOr(figure.look.width, 0), finiteOr(figure.look.height, 0)};
  if (look != look_) {
    look_ = look;
    lookX_.retarget(look.width, kLookSpring, now);
    lookY_.retarget(look.height, kLookSpring, now);
  }
  if (figure.arms != arms_) {
    double swung = swing(now);
    arms_ = figure.arms;
    leftArm_.retarget(Boule::armAngle(arms_, -1), kArmSpring, now);
    rightArm_.retarget(Boule::armAngle(arms_, 1), kArmSpring, now);
    if (arms_ == Boule::Arms::wave) {
      startWave(now);
    } else {
      // The swing eases back from where it stood.
      waveStart_.reset();
      swingBack_.retarget(swung, std::nullopt, now);
      swingBack_.retarget(0, kSwingBack, now);
    }
  }
  if (figure.mood != mood_) {
    fadingMood_ = mood_;
    mood_ = figure.mood;
    moodMix_.retarget(0, std::nullopt, now);
    moodMix_.retarget(1, kMoodFade, now);
  }
}

Boule::Live BouleMotion::live(double now) {
  Boule::Live l;
  l.leftArm = leftArm_.value(now);
  // The base pose of the waving arm is 125°; the swing raises it to 165°.
  l.rightArm = rightArm_.value(now) + 40 * swing(now);
  l.tilt = tiltValue_.value(now);
  l.look = {lookX_.value(now), lookY_.value(now)};
  l.fadingMood = fadingMood_;
  l.moodMix = moodMix_.value(now);
  l.eyeScale = eyeScale(now);
  l.hop = hopStart_ ? Boule::hopOffset(now - *hopStart_, size_) : 0;
  return l;
}

bool BouleMotion::moving(double now) {
  bool any = false;
  for (AnimatedValue* v : {&tiltValue_, &lookX_, &lookY_, &leftArm_, &rightArm_, &moodMix_, &swingBack_}) {
    v->finishIfSettled(now);
    any = any || v->animating();
  }
  if (hopStart_ && now - *hopStart_ >= Boule::kHopDuration) hopStart_.reset();
  const double waveLength = Boule::kWaveStroke * Boule::kWaveStrokes;
  bool waving = arms_ == Boule::Arms::wave && waveStart_ && now - *waveStart_ < waveLength;
  return any || hopStart_.has_value() || waving;
}

bool BouleMotion::skipsBlink() const {
  switch (mood_) {
    case Boule::Mood::sleepy:
    case Boule::Mood::happy:
    case Boule::Mood::love:
    case Boule::Mood::dizzy: return true;
    default: return false;
  }
}

}  // namespace brim

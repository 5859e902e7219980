#include "pet/figure/BouleMotion.h"

#include "base/Numbers.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace brim {

using namespace ui;

namespace {

const Animation kTiltSpring = Animation::springy(0.6, 0.6);
const Animation kLookSpring = Animation::springy(0.35, 0.7);
const Animation kArmSpring = Animation::springy(0.4, 0.6);
const Animation kMoodFade = Animation::easeInOut(0.25);
const Animation kEyesClose = Animation::easeIn(0.06);
const Animation kEyesOpen = Animation::easeOut(0.1);
const Animation kSwingBack = Animation::easeOut(0.2);

constexpr double kShortestPause = 2.4, kLongestPause = 5.5;
constexpr Seconds kShut{0.11};
constexpr double kEyesShut = 0.1;


Boule::RandomSource ownSource() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0, 1)(*engine); };
}

}  // namespace

std::shared_ptr<BouleMotion> BouleMotion::show(const Boule& figure, const BuildContext& ctx) {
  BRIM_ASSERT_MAIN();
  auto motion = std::make_shared<BouleMotion>(Token{}, figure, ctx);
  motion->loop_ = blinkLoop(motion, figure.random ? figure.random : ownSource());
  return motion;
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
      fadingMood_(figure.mood) {
  // First shown waving: the wave starts at once.
  if (arms_ == Boule::Arms::wave) startWave(ctx_.now());
}

BouleMotion::~BouleMotion() { loop_.cancel(); }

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

Boule::Live BouleMotion::live(double now) const {
  Boule::Live l;
  l.leftArm = leftArm_.value(now);
  // The base pose of the waving arm is 125°; the swing raises it to 165°.
  l.rightArm = rightArm_.value(now) + 40 * swing(now);
  l.tilt = tiltValue_.value(now);
  l.look = {lookX_.value(now), lookY_.value(now)};
  l.fadingMood = fadingMood_;
  l.moodMix = moodMix_.value(now);
  l.eyeScale = eyes_.value(now);
  l.hop = hopStart_ ? Boule::hopOffset(now - *hopStart_, size_) : 0;
  return l;
}

bool BouleMotion::moving(double now) {
  bool any = false;
  for (AnimatedValue* v : {&tiltValue_, &lookX_, &lookY_, &leftArm_, &rightArm_, &moodMix_, &eyes_, &swingBack_}) {
    v->finishIfSettled(now);
    any = any || v->animating();
  }
  if (hopStart_ && now - *hopStart_ >= Boule::kHopDuration) hopStart_.reset();
  const double waveLength = Boule::kWaveStroke * Boule::kWaveStrokes;
  bool waving = arms_ == Boule::Arms::wave && waveStart_ && now - *waveStart_ < waveLength;
  return any || hopStart_.has_value() || waving;
}

std::optional<double> BouleMotion::onlyEyesMoveUntil(double now) const {
  if (!eyes_.animating() || !(eyesStop_ > now)) return std::nullopt;
  for (const AnimatedValue* v : {&tiltValue_, &lookX_, &lookY_, &leftArm_, &rightArm_, &moodMix_, &swingBack_})
    if (v->animating()) return std::nullopt;
  const bool waving = arms_ == Boule::Arms::wave && waveStart_ && now - *waveStart_ < Boule::kWaveStroke * Boule::kWaveStrokes;
  if (hopStart_ || waving) return std::nullopt;
  return eyesStop_;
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

void BouleMotion::setBlink(bool closed) {
  blink_ = closed;
  const Animation& eyes = closed ? kEyesClose : kEyesOpen;
  eyes_.retarget(closed ? kEyesShut : 1, eyes, ctx_.now());
  eyesStop_ = ctx_.now() + eyes.duration;
  ctx_.invalidate();
}

Task<void> BouleMotion::blinkLoop(std::weak_ptr<BouleMotion> weak, Boule::RandomSource random) {
  for (;;) {
    if (co_await checkCancelled()) co_return;
    double u = random ? random() : 0.5;
    u = std::isfinite(u) ? std::clamp(u, 0.0, 1.0) : 0.5;
    // A cancelled sleep simply ends early; the next check stops the loop.
    co_await sleep(Seconds(kShortestPause + (kLongestPause - kShortestPause) * u));
    if (co_await checkCancelled()) co_return;
    {
      auto motion = weak.lock();
      if (!motion) co_return;
      if (motion->skipsBlink()) continue;
      motion->setBlink(true);
    }
    co_await sleep(kShut);
    auto motion = weak.lock();
    if (!motion) co_return;
    motion->setBlink(false);
  }
}

}  // namespace brim

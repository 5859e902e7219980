// The figure drawn offscreen from explicit live values: its frame, every
// layer's place and what each parameter changes, probed in the pixels.
#include "FigureProbe.h"
#include "pet/figure/Boule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace brim;
using namespace brim::probe;
using namespace brim::ui;
using Mood = Boule::Mood;
using Arms = Boule::Arms;

namespace {

constexpr double kPt = 1 / kS;  // one point in units of s
const Region kMirror{-0.32, -0.48, 0.32, -0.25};
const Region kFace{-0.45, -0.25, 0.45, 0.25};
// The left eye alone: tall capsules (calm, curious, excited) reach from
// −0.178 s to 0.038 s; short ones stop below the brows and both clear the mouth.
const Region kTallEye{-0.27, -0.19, -0.07, 0.045};
const Region kShortEye{-0.27, -0.16, -0.07, 0.04};
Region leftEye(Boule::Mood m) { return m == Boule::Mood::worried || m == Boule::Mood::sad ? kShortEye : kTallEye; }

// The head mirror's grey disc and rim.
int mirrorGrey(const Bitmap& b) {
  return measure(b,
                 [&](int x, int y) {
                   Rgba8 p = b.pixel(x, y);
                   return p.a > 200 && p.chroma() < 16 && p.r > 110 && p.r < 200;
                 },
                 kMirror)
      .count;
}

}  // namespace

TEST(Boule, FrameIs1_6By1_242TimesTheSize) {
  EXPECT_NEAR(Boule::frameSize(90).width, 144, 1e-9);
  EXPECT_NEAR(Boule::frameSize(90).height, 111.78, 1e-9);
  EXPECT_NEAR(Boule::frameSize(54).width, 86.4, 1e-9);
  EXPECT_NEAR(Boule::frameSize(54).height, 67.068, 1e-9);
  Point pivot = Boule::pivot(90);
  EXPECT_NEAR(pivot.x, 72, 1e-9);
  EXPECT_NEAR(pivot.y, 111.78, 1e-9);
  for (double bad : {0.0, -5.0, double(NAN), double(INFINITY)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Boule::frameSize(bad), (Size{0, 0}));
  }
}

TEST(Boule, ASizeThatCannotBeDrawnDrawsNothing) {
  for (double bad : {0.0, -90.0, double(NAN), double(INFINITY), -double(INFINITY)}) {
    SCOPED_TRACE(bad);
    Boule b{.arms = Arms::wave, .size = bad, .accessoire = "couronne", .malade = true, .sale = true};
    Bitmap out = render(b);
    EXPECT_EQ(measure(out, [&](int x, int y) { return out.pixel(x, y).a != 0; }).count, 0);
  }
}

TEST(Boule, NonFiniteLookTiltOrBreathCountAsZero) {
  const Bitmap plain = render(Boule{});
  struct Case {
    const char* name;
    Boule figure;
  };
  const Case cases[] = {
      {"look", Boule{.look = {NAN, INFINITY}}},
      {"breath", Boule{.breath = NAN}},
      {"tilt", Boule{.tilt = -INFINITY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(identical(render(c.figure), plain));
  }
  // Live values from elsewhere too.
  Boule b;
  Boule::Live l = b.still();
  l.hop = NAN;
  l.tilt = INFINITY;
  l.look = {NAN, NAN};
  l.moodMix = NAN;
  l.eyeScale = NAN;
  EXPECT_TRUE(identical(render(b, l), plain));
}

TEST(Boule, DefaultFigureShowsEveryStandingLayer) {
  Bitmap b = render(Boule{});
  // Ground shadow under the feet, below the body box.
  EXPECT_GT(measure(b, [&](int x, int y) { return b.pixel(x, y).a > 20 && b.pixel(x, y).r < 60; }, {-0.4, 0.53, 0.4, 0.6}).count, 100);
  // Two arms at rest beside the body, outside its box.
  EXPECT_GT(measure(b, [&](int x, int y) { return opaque(b, x, y); }, {-0.7, 0, -0.505, 0.5}).count, 30);
  EXPECT_GT(measure(b, [&](int x, int y) { return opaque(b, x, y); }, {0.505, 0, 0.7, 0.5}).count, 30);
  // The head mirror's grey, the calm face's ink, the stethoscope's teal.
  EXPECT_GT(mirrorGrey(b), 40);
  EXPECT_GT(ink(b, kFace).count, 200);
  auto teal = [&](int x, int y) {
    Rgba8 p = b.pixel(x, y);
    return p.a > 200 && p.g > p.r + 60 && p.b > p.r + 50;
  };
  EXPECT_GT(measure(b, teal, {-0.35, 0.1, 0.35, 0.5}).count, 100);
}

TEST(Boule, EveryMoodDiffersFromEveryOtherInTheFace) {
  std::vector<Bitmap> faces;
  for (int m = 0; m < 9; ++m) faces.push_back(render(Boule{.mood = Mood(m)}));
  for (int a = 0; a < 9; ++a)
    for (int b = a + 1; b < 9; ++b) {
      SCOPED_TRACE(std::to_string(a) + " / " + std::to_string(b));
      EXPECT_GT(diff(faces[a], faces[b], kFace).count, 40);
      // The mood changes nothing outside the face.
      EXPECT_EQ(diff(faces[a], faces[b], {-10, 0.3, 10, 10}).count, 0);
    }
}

TEST(Boule, BlinkSquashesOnlyTheCapsuleEyes) {
  struct Case {
    Mood mood;
    bool squashed;
  };
  const Case cases[] = {
      {Mood::calm, true},   {Mood::curious, true}, {Mood::excited, true}, {Mood::worried, true}, {Mood::sad, true},
      {Mood::happy, false}, {Mood::sleepy, false}, {Mood::dizzy, false},  {Mood::love, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mood));
    Boule b{.mood = c.mood};
    Boule::Live shut = b.still();
    shut.eyeScale = 0.1;
    Bitmap open = render(b), closed = render(b, shut);
    if (!c.squashed) {
      EXPECT_TRUE(identical(open, closed));
      continue;
    }
    int before = ink(open, leftEye(c.mood)).count, after = ink(closed, leftEye(c.mood)).count;
    EXPECT_GT(before, 100);
    // About a tenth of the ink is left: a thin slit.
    EXPECT_GT(after, 0.04 * before);
    EXPECT_LT(after, 0.2 * before);
    Stats slit = ink(closed, leftEye(c.mood));
    EXPECT_LT(slit.bounds.y1 - slit.bounds.y0, 0.035);
  }
}

TEST(Boule, ExcitedEyesAreATallerCapsule) {
  Stats calm = ink(render(Boule{.mood = Mood::calm}), kTallEye), excited = ink(render(Boule{.mood = Mood::excited}), kTallEye);
  Stats worried = ink(render(Boule{.mood = Mood::worried}), kShortEye);
  double calmH = calm.bounds.y1 - calm.bounds.y0, excitedH = excited.bounds.y1 - excited.bounds.y0;
  double worriedH = worried.bounds.y1 - worried.bounds.y0;
  EXPECT_NEAR(calmH, 0.18, 2.5 * kPt);
  EXPECT_NEAR(excitedH, 0.216, 2.5 * kPt);
  EXPECT_NEAR(worriedH, 0.13, 2.5 * kPt);
  EXPECT_NEAR(calm.centroid.x, -0.17, 1.5 * kPt);
}

TEST(Boule, EachAccessoryDrawsOnlyInItsRegion) {
  const Bitmap bare = render(Boule{});
  const double m = 1.5 * kPt;
  struct Case {
    std::string key;
    Region region;
    bool head;
  };
  const Case cases[] = {
      {"toque", {-0.27, -0.71, 0.27, -0.32}, true},
      {"bonnet", {-0.39, -0.7264, 0.39, -0.2964}, true},
      {"couronne", {-0.4375, -0.4823, 0.4645, -0.2193}, true},
      {"lunettes", {-0.295, -0.195, 0.295, 0.055}, false},
      {"echarpe", {-0.45, 0.221, 0.45, 0.5333}, false},
      {"noeud", {-0.115, 0.2528, 0.115, 0.3728}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bitmap worn = render(Boule{.accessoire = c.key});
    // A head accessory also takes the head mirror's place.
    const Region mirror{-0.31, -0.468, 0.31, -0.268};
    Stats changed = measure(worn, [&](int x, int y) {
      if (!differs(worn.pixel(x, y), bare.pixel(x, y))) return false;
      Point u = units(worn, x, y);
      return !c.region.contains(u, m) && !(c.head && mirror.contains(u, m));
    });
    EXPECT_EQ(changed.count, 0) << "outside at " << changed.centroid.x << ", " << changed.centroid.y;
    EXPECT_GT(diff(worn, bare).count, 150);
    if (c.head)
      EXPECT_EQ(mirrorGrey(worn), 0);
    else
      EXPECT_GT(mirrorGrey(worn), 40);
  }
  // Keys that are none of the six draw nothing and keep the mirror.
  for (const char* key : {"inconnu", "", "Toque", "toque "}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(identical(render(Boule{.accessoire = key}), bare));
  }
}

TEST(Boule, IllnessAndDirtDrawInTheirPlaces) {
  const Bitmap bare = render(Boule{});
  Stats nose = diff(render(Boule{.malade = true}), bare);
  EXPECT_GT(nose.count, 100);
  EXPECT_TRUE((Region{-0.045 - 2 * kPt, -0.015 - 2 * kPt, 0.3 + 2 * kPt, 0.196 + 2 * kPt}.contains({nose.bounds.x0, nose.bounds.y0})));
  EXPECT_TRUE((Region{-0.045 - 2 * kPt, -0.015 - 2 * kPt, 0.3 + 2 * kPt, 0.196 + 2 * kPt}.contains({nose.bounds.x1, nose.bounds.y1})));
  // The dirt spots stay inside the body's outline.
  Stats dirt = diff(render(Boule{.sale = true}), bare);
  EXPECT_GT(dirt.count, 200);
  EXPECT_GE(dirt.bounds.x0, -0.5);
  EXPECT_LE(dirt.bounds.x1, 0.5);
  EXPECT_GE(dirt.bounds.y0, -0.46);
  EXPECT_LE(dirt.bounds.y1, 0.46);
  // Spot 1 sits at (0.22 w, 0.38 h) of the body box: left of centre, upper half.
  EXPECT_LT(dirt.centroid.x, 0.05);
}

TEST(Boule, PlainDropsShadowFeetArmsAndHeadwearOnly) {
  const Boule bare{.arms = Arms::up, .plain = true};
  Bitmap b = render(bare);
  // Nothing beside the body (the arms) or below it (feet and shadow; the
  // stethoscope's chest piece reaches 0.4924 s).
  EXPECT_EQ(measure(b, [&](int x, int y) { return opaque(b, x, y); }, {-10, -10, -0.52, 10}).count, 0);
  EXPECT_EQ(measure(b, [&](int x, int y) { return opaque(b, x, y); }, {0.52, -10, 10, 10}).count, 0);
  EXPECT_EQ(measure(b, [&](int x, int y) { return opaque(b, x, y); }, {-10, 0.5, 10, 10}).count, 0);
  EXPECT_EQ(mirrorGrey(b), 0);
  EXPECT_TRUE(identical(render(Boule{.arms = Arms::up, .shadow = true, .plain = true, .accessoire = "toque"}), b));
  // Torso and face pieces stay.
  struct Case {
    const char* name;
    Boule figure;
  };
  const Case kept[] = {
      {"scarf", Boule{.arms = Arms::up, .plain = true, .accessoire = "echarpe"}},
      {"bow", Boule{.arms = Arms::up, .plain = true, .accessoire = "noeud"}},
      {"glasses", Boule{.arms = Arms::up, .plain = true, .accessoire = "lunettes"}},
      {"nose", Boule{.arms = Arms::up, .plain = true, .malade = true}},
  };
  for (const Case& c : kept) {
    SCOPED_TRACE(c.name);
    EXPECT_GT(diff(render(c.figure), b).count, 100);
  }
}

TEST(Boule, LookMovesTheFaceFurtherThanTheHeadwear) {
  struct Case {
    Size look;
    Point face, headwear;  // expected shifts in units of s
  };
  const Case cases[] = {
      {{1, 0}, {0.05, 0}, {0.03, 0}},
      {{-1, 0}, {-0.05, 0}, {-0.03, 0}},
      {{0, 1}, {0, 0.035}, {0, 0.02}},
  };
  auto faceAt = [](Size look) { return ink(render(Boule{.look = look, .shadow = false}), kFace).centroid; };
  auto headwearAt = [](Size look) {
    return diff(render(Boule{.look = look, .shadow = false}), render(Boule{.look = look, .shadow = false, .plain = true}), {-10, -10, 10, -0.25})
        .centroid;
  };
  const Point face0 = faceAt({}), head0 = headwearAt({});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.look.width) + ", " + std::to_string(c.look.height));
    Point f = faceAt(c.look), h = headwearAt(c.look);
    EXPECT_NEAR(f.x - face0.x, c.face.x, 0.3 * kPt);
    EXPECT_NEAR(f.y - face0.y, c.face.y, 0.3 * kPt);
    EXPECT_NEAR(h.x - head0.x, c.headwear.x, 0.3 * kPt);
    EXPECT_NEAR(h.y - head0.y, c.headwear.y, 0.3 * kPt);
  }
}

TEST(Boule, ArmsFollowTheirPose) {
  // The arms' visible ink, beside the feet and the mirror's band.
  auto armCentroid = [](Arms arms, int side, double rightArm) {
    Boule b{.arms = arms, .shadow = false};
    Boule::Live l = b.still();
    if (rightArm > 0) l.rightArm = rightArm;
    Region half = side < 0 ? Region{-10, -10, -0.33, 10} : Region{0.33, -10, 10, 10};
    return diff(render(b, l), render(Boule{.shadow = false, .plain = true}), half).centroid;
  };
  struct Case {
    const char* name;
    Arms arms;
    double rightOverride;  // degrees, 0: the pose's own
    double left, right;    // outward angles A
  };
  const Case cases[] = {
      {"rest", Arms::rest, 0, 18, 18},   {"hug", Arms::hug, 0, 62, 62},         {"up", Arms::up, 0, 150, 150},
      {"wave", Arms::wave, 0, 18, 125}, {"wave raised", Arms::wave, 165, 18, 165},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int side : {-1, 1}) {
      Point centroid = armCentroid(c.arms, side, c.rightOverride);
      // The direction from the shoulder: 0° hanging down, positive outwards
      // (the body hides the arm's inner part, which pulls it a few degrees).
      double dx = (centroid.x - side * 0.44) * side, dy = centroid.y - 0.02;
      double seen = std::atan2(dx, dy) * 180 / M_PI;
      double want = side < 0 ? c.left : c.right;
      EXPECT_NEAR(seen, want, 7) << "side " << side;
    }
  }
}

TEST(Boule, BreathStretchesTheTorsoFromItsBottomEdge) {
  Bitmap still = render(Boule{.shadow = false, .plain = true}), deep = render(Boule{.breath = 1, .shadow = false, .plain = true});
  auto bottomRow = [](const Bitmap& b) {
    int x = int(kCentre.x * b.scale());
    for (int y = b.height() - 1; y >= 0; --y)
      if (b.pixel(x, y).a > 128) return y;
    return -1;
  };
  auto widest = [](const Bitmap& b) {
    int best = 0;
    for (int y = 0; y < b.height(); ++y) {
      int n = 0;
      for (int x = 0; x < b.width(); ++x) n += b.pixel(x, y).a > 128;
      best = std::max(best, n);
    }
    return best;
  };
  EXPECT_EQ(bottomRow(still), bottomRow(deep));
  EXPECT_NEAR(double(widest(deep)) / widest(still), 1.07, 0.01);
  auto tallest = [](const Bitmap& b) {
    int x = int(kCentre.x * b.scale());
    for (int y = 0; y < b.height(); ++y)
      if (b.pixel(x, y).a > 128) return y;
    return -1;
  };
  // 10 % taller: the body's top rises 0.092 s.
  EXPECT_NEAR((tallest(still) - tallest(deep)) / 2.0, 0.092 * kS, 1);
}

TEST(Boule, LeanTurnsAboutTheBodyBoxBottomCentre) {
  Bitmap upright = render(Boule{.shadow = false, .plain = true}), leaning = render(Boule{.shadow = false, .tilt = -6, .plain = true});
  // The face turns 6° anticlockwise about (0, 0.46 s).
  Point c0 = ink(upright, kFace).centroid, c1 = ink(leaning, kFace).centroid;
  const double a = -6 * M_PI / 180, py = 0.46;
  Point want{c0.x * std::cos(a) - (c0.y - py) * std::sin(a), c0.x * std::sin(a) + (c0.y - py) * std::cos(a) + py};
  EXPECT_LT(c1.x, c0.x - 0.04);
  EXPECT_NEAR(c1.x, want.x, 0.4 * kPt);
  EXPECT_NEAR(c1.y, want.y, 0.4 * kPt);
  // The bottom centre stays where it was.
  auto bottom = [](const Bitmap& b) {
    return measure(b, [&](int x, int y) { return b.pixel(x, y).a > 128; }, {-0.03, 0.3, 0.03, 10}).bounds.y1;
  };
  EXPECT_NEAR(bottom(leaning), bottom(upright), 1.5 * kPt);
}

TEST(Boule, HopTrack) {
  struct Case {
    double t, v;  // v in units of s
  };
  const Case cases[] = {
      {-1, 0}, {0, 0}, {0.04, 0.02}, {0.08, 0.04}, {0.55, 0}, {0.6, 0}, {5, 0}, {NAN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(Boule::hopOffset(c.t, kS), c.v * kS, 1e-9);
  }
  // It rises towards −0.3 s and comes back near 0 by its end, without jumps.
  double lowest = 0, previous = 0, biggestStep = 0;
  for (double t = 0.001; t < Boule::kHopDuration; t += 0.001) {
    double v = Boule::hopOffset(t, kS);
    lowest = std::min(lowest, v);
    biggestStep = std::max(biggestStep, std::fabs(v - previous));
    previous = v;
  }
  EXPECT_LT(lowest, -0.2 * kS);
  EXPECT_GT(lowest, -0.3 * kS);
  EXPECT_LT(biggestStep, 0.02 * kS);
  EXPECT_LT(std::fabs(Boule::hopOffset(Boule::kHopDuration - 1e-6, kS)), 0.01 * kS);
}

TEST(Boule, HopSquash) {
  struct Case {
    double v, sx, sy;  // v in units of s
  };
  const Case cases[] = {{-0.3, 1.05, 0.9625}, {0.04, 0.993333, 1.005}, {0, 1, 1}, {NAN, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    Size sq = Boule::hopSquash(c.v * kS, kS);
    EXPECT_NEAR(sq.width, c.sx, 1e-6);
    EXPECT_NEAR(sq.height, c.sy, 1e-6);
  }
  // Drawn: at the top of the jump the figure is wider and lifted.
  Boule b;
  Boule::Live air = b.still();
  air.hop = -0.3 * kS;
  Bitmap rest = render(Boule{.shadow = false}), top = render(Boule{.shadow = false}, air);
  auto extent = [](const Bitmap& bm) { return measure(bm, [&](int x, int y) { return bm.pixel(x, y).a > 128; }).bounds; };
  Region r0 = extent(rest), r1 = extent(top);
  EXPECT_NEAR(r1.y1 - r0.y1, -0.3, 2 * kPt);
}

TEST(Boule, WaveSwing) {
  struct Case {
    double t, swing;
  };
  const Case cases[] = {{0, 0}, {0.14, 0.5}, {0.28, 1}, {0.42, 0.5}, {0.56, 0}, {1.68, 0}, {1.96, 1}, {3, 1}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(Boule::waveSwing(c.t), c.swing, 1e-6);
  }
  EXPECT_EQ(Boule::armAngle(Arms::wave, 1, 0), 125);
  EXPECT_EQ(Boule::armAngle(Arms::wave, 1, 1), 165);
  EXPECT_EQ(Boule::armAngle(Arms::wave, -1, 1), 18);
  EXPECT_EQ(Boule::armAngle(Arms::wave, 1, NAN), 125);
}

TEST(Boule, OutfitPiecesSitWhereTheyBelong) {
  // Bare (no feet or arms) so that only the torso shows below and beside.
  Bitmap b = render(Boule{.shadow = false, .plain = true});
  Bitmap dressed = render(Boule{.shadow = false});
  auto px = [](const Bitmap& bm, double ux, double uy) { return bm.at({kCentre.x + ux * kS, kCentre.y + uy * kS}); };
  // The stethoscope's chest piece hangs below the body box, uncut.
  EXPECT_GT(px(b, -0.16, 0.48).a, 200);
  EXPECT_EQ(px(b, 0.16, 0.48).a, 0);
  // The pen, blue, on the viewer's right.
  Rgba8 pen = px(b, 0.33, 0.3174);
  EXPECT_GT(int(pen.b), int(pen.r) + 60);
  // The coat's band is cut to the body's rounded corner.
  EXPECT_EQ(px(b, 0.49, 0.45).a, 0);
  // The head mirror's dark centre on the forehead.
  EXPECT_TRUE(isInk(px(dressed, 0, -0.368)) || px(dressed, 0, -0.368).r < 100);
}

// The pet in every mood, pose, outfit and accessory, asleep in its bed, and
// its portraits: figures at size 90, scale 2, each in a transparent canvas
// of 200 × 200 points with its frame centred.
#include "BouleGallery.h"

#include "GalleryOutput.h"
#include "pet/figure/BedView.h"
#include "pet/figure/Boule.h"
#include "pet/figure/NuveloPortrait.h"
#include "ui/Bitmap.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"

#include <string>

namespace brim {

using namespace ui;

namespace {

constexpr Size kCanvas{200, 200};
constexpr double kScale = 2;
// Indexed by the numeric value of Boule::Mood, so the order must follow that enum and the count
// must match the loops to 9 below.
const char* kMoods[] = {"calm", "curious", "excited", "happy", "worried", "sad", "sleepy", "dizzy", "love"};

using gallery::write;

// The draw position is the figure's centre, here (100, 100). Passing Live separately lets a caller
// freeze one moving part, such as the eyes or an arm, while the rest stays as still() gives it.
Bitmap figure(const Boule& b, const Boule::Live& live) {
  return renderOffscreen(kCanvas, kScale, [&](Painter& p) { b.draw(p, {kCanvas.width / 2, kCanvas.height / 2}, live); });
}
Bitmap figure(const Boule& b) { return figure(b, b.still()); }

// A view as a host shows it, at the clock's start.
Bitmap view(const View& v) {
  // Both clocks are constants, so an animated view comes out the same on each run. The view is
  // captured by value, so the builder doesn't depend on the caller's reference.
  OffscreenHost host([v](BuildContext&) { return v; }, kCanvas, kScale, [] { return 0.0; }, [] { return kReferenceDate; });
  Bitmap out(kCanvas, kScale);
  renderInto(out, [&](Painter& p) {
    host.host().update();
    host.host().draw(p);
  });
  return out;
}

}  // namespace

// Results are joined with &=, which doesn't short-circuit: after one failed write the remaining
// pictures are still drawn and tried, and the failure is kept in ok.
bool writeBouleGallery(const std::filesystem::path& root) {
  const std::filesystem::path dir = gallery::folder(root, "boule");
  bool ok = true;

  for (int m = 0; m < 9; ++m) ok &= write(figure(Boule{.mood = Boule::Mood(m)}), dir, std::string("humeur-") + kMoods[m]);
  {
    Boule calm;
    // Starts from the resting state and changes only the eyes, so this picture differs from
    // humeur-calm by the blink alone.
    Boule::Live shut = calm.still();
    shut.eyeScale = 0.1;
    ok &= write(figure(calm, shut), dir, "humeur-calm-cligne");
  }
  const std::pair<const char*, Boule::Arms> poses[] = {
      {"rest", Boule::Arms::rest}, {"up", Boule::Arms::up}, {"hug", Boule::Arms::hug}, {"wave", Boule::Arms::wave}};
  for (auto& [name, arms] : poses) {
    Boule b{.arms = arms};
    Boule::Live l = b.still();
    if (arms == Boule::Arms::wave) l.rightArm = Boule::armAngle(arms, 1, 1);  // raised, 165°
    ok &= write(figure(b, l), dir, std::string("bras-") + name);
  }
  // The last key is not among the six accessories on the sheet below; its picture shows what a key
  // outside that list gives.
  for (const char* key : {"toque", "bonnet", "couronne", "lunettes", "echarpe", "noeud", "inconnu"})
    ok &= write(figure(Boule{.accessoire = key}), dir, std::string("accessoire-") + key);
  ok &= write(figure(Boule{.plain = true, .accessoire = "toque"}), dir, "plain-toque");
  ok &= write(figure(Boule{.malade = true}), dir, "malade");
  ok &= write(figure(Boule{.sale = true}), dir, "sale");
  ok &= write(figure(Boule{.look = {1, 0}}), dir, "regard-droite");
  ok &= write(figure(Boule{.tilt = -6}), dir, "penche");
  ok &= write(figure(Boule{.breath = 1}), dir, "souffle");
  {
    // The top of the jump: the lowest offset along the hop.
    Boule b;
    // Offsets are negative upwards, so the smallest is the highest point. It is found by sampling
    // each thousandth of hopOffset's time range rather than by a formula, and so follows any
    // change to the hop curve.
    double lowest = 0;
    for (double t = 0; t < Boule::kHopDuration; t += 0.001) lowest = std::min(lowest, Boule::hopOffset(t, b.size));
    Boule::Live l = b.still();
    l.hop = lowest;
    ok &= write(figure(b, l), dir, "saut-haut");
  }
  ok &= write(renderOffscreen(kCanvas, kScale,
                              [&](Painter& p) {
                                BedView bed(96);
                                Size f = bed.frame();
                                // The bed is placed by its top-left corner, unlike the figures, so
                                // half the leftover space is added on each side to centre it.
                                bed.draw(p, {(kCanvas.width - f.width) / 2, (kCanvas.height - f.height) / 2}, 0);
                              }),
              dir, "lit");

  // The last word repeats the first with a capital, to show whether case changes the portrait.
  for (const char* word : {"heureux", "faim", "sale", "fatigue", "triste", "bof", "calme", "Heureux"})
    ok &= write(view(NuveloPortrait{.humeur = word, .size = 54}.body()), dir, std::string("portrait-") + word);
  ok &= write(view(NuveloPortrait{.humeur = "heureux", .malade = true, .size = 54}.body()), dir, "portrait-heureux-malade");
  ok &= write(view(NuveloPortrait{.humeur = "calme", .dort = true, .size = 54}.body()), dir, "portrait-dort");

  // Nine moods down, seven accessory states across (none, then the six).
  const char* states[] = {nullptr, "toque", "bonnet", "couronne", "lunettes", "echarpe", "noeud"};
  const double cellW = 100, cellH = 96, s = 56;
  // The sheet is 7 * 100 by 9 * 96, so 700 × 864 points. Its 7 and 9 must stay in step with the
  // states array and the moods.
  ok &= write(renderOffscreen({7 * cellW, 9 * cellH}, kScale,
                              [&](Painter& p) {
                                for (int m = 0; m < 9; ++m)
                                  for (int a = 0; a < 7; ++a) {
                                    Boule b{.mood = Boule::Mood(m), .size = s};
                                    // The null entry leaves accessoire at its default, which gives
                                    // the bare figure in the first column.
                                    if (states[a]) b.accessoire = states[a];
                                    // Centres sit 6 points below the middle of each cell, leaving
                                    // more room above the head: the first is at (50, 54), the last
                                    // at (650, 822).
                                    b.draw(p, {(a + 0.5) * cellW, (m + 0.5) * cellH + 6}, b.still());
                                  }
                              }),
              dir, "planche");
  return ok;
}

}  // namespace brim

/*
 * Checks how a gesture name becomes a playing scene, from the spec through the view's layout to
 * rendered pixels and frame requests. The hosted tests install a ManualQueue as the main queue
 * first and take their start times from it, so scene time moves only when a test advances the
 * queue. TestHost then lays out and renders the body, and answers questions about frames, taps and
 * the next frame time. Pictures are compared pixel by pixel where a change of state must not
 * restart the scene.
 */
#include "pet/scenes/NuveloSceneView.h"

#include "base/ManualQueue.h"
#include "pet/scenes/Ilot.h"
#include "pet/scenes/SceneAnimee.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace brim;
using namespace brim::ui;

namespace {

NuveloScene scene(std::string nom, WallTime debut) { return NuveloScene{std::move(nom), debut, {}, std::nullopt}; }

// The sizes are compared first because the loops read b at a's coordinates. The match is exact,
// with no tolerance for a single colour step.
bool identical(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

}  // namespace

TEST(NuveloSceneView, GestureNamesPickTheirKind) {
  const WallTime debut = kReferenceDate + std::chrono::seconds(50);
  NuveloEtat etat;
  etat.accessoire = "couronne";
  struct Case {
    const char* nom;
    std::optional<SceneKind> kind;
  };
  // The gesture's name and the kind's name differ for some: "cuisiner" gives cuisine and "nourrir"
  // gives repas. The kind's own spelling "cuisine" is no gesture, so it must give no spec, like
  // the empty name.
  for (Case c : {Case{"courses", SceneKind::courses}, {"bain", SceneKind::bain}, {"cuisiner", SceneKind::cuisine},
                 {"nourrir", SceneKind::repas}, {"calin", std::nullopt}, {"", std::nullopt}, {"cuisine", std::nullopt}}) {
    SCOPED_TRACE(c.nom);
    auto s = NuveloSceneView{scene(c.nom, debut), etat}.spec();
    // Stops the test on a mismatch. Past the next line both optionals therefore hold a value, and
    // both can be dereferenced.
    ASSERT_EQ(s.has_value(), c.kind.has_value());
    if (!s) continue;
    EXPECT_EQ(s->kind, *c.kind);
    EXPECT_EQ(s->debut, debut);
    EXPECT_EQ(s->accessoire, "couronne");
  }
  const NuveloSceneView nu{scene("bain", debut), NuveloEtat{}};
  EXPECT_EQ(nu.spec()->accessoire, std::nullopt);
}

TEST(NuveloSceneView, CookingPlaysOnItsFloorAndTakesItsSize) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // Three seconds in the past, so the first render already falls in the middle of the scene.
  const WallTime debut = queue.wallNow() - std::chrono::seconds(3);
  NuveloSceneView view{scene("cuisiner", debut), NuveloEtat{}};
  // The closure holds the view by reference, so the view is declared before the host and outlives
  // it.
  TestHost host([&](BuildContext&) { return view.body().tag("scene"); }, {300, 220}, 1);
  EXPECT_EQ(host.count("scene"), 1);
  // The host offers 300 by 220, yet the scene keeps its own 250 by 175.
  EXPECT_EQ(host.frame("scene").width, 250);
  EXPECT_EQ(host.frame("scene").height, 175);
  // The kitchen floor's slate tiles show.
  const Bitmap& b = host.render();
  const Color slate = Ilot::couleurs(Ilot::Sol::cuisine).motif;
  int tiles = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      Rgba8 p = b.pixel(x, y);
      // Adds 1 for each pixel, so the count is of pixels and not of whole tiles. Nearly full alpha
      // leaves out soft edges, and each channel may be off by less than 8 of 255.
      tiles += p.a > 250 && std::abs(p.r - slate.red * 255) < 8 && std::abs(p.g - slate.green * 255) < 8 &&
               std::abs(p.b - slate.blue * 255) < 8;
    }
  EXPECT_GT(tiles, 300);
}

TEST(NuveloSceneView, WithoutAKindItTakesNoSpaceAndLetsClicksThrough) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // The first name has no kind and the second has one, so the same checks cover the empty view and
  // a real scene.
  for (const char* nom : {"calin", "cuisiner"}) {
    SCOPED_TRACE(nom);
    int taps = 0;
    NuveloSceneView view{scene(nom, queue.wallNow()), NuveloEtat{}};
    TestHost host(
        [&](BuildContext&) {
          // The rectangle lies beneath the scene and counts the taps that reach it.
          return ZStack({Rectangle(Color::white()).onTapGesture([&] { ++taps; }).tag("dessous"), view.body().tag("scene")});
        },
        {300, 220}, 1);
    const bool none = std::string(nom) == "calin";
    EXPECT_EQ(view.vue().has_value(), !none);
    EXPECT_EQ(host.frame("scene").width, none ? 0 : 250);
    EXPECT_EQ(host.frame("scene").height, none ? 0 : 175);
    host.tap(Point{150, 110});
    // The tap hits the middle of the host. It must reach the rectangle once in both cases, so a
    // visible scene lets it through as well.
    EXPECT_EQ(taps, 1);
  }
}

TEST(NuveloSceneView, ANewStateCarriesOnAtTheSameSceneTime) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const WallTime debut = queue.wallNow();
  NuveloEtat bare, dressed;
  dressed.accessoire = "couronne";
  NuveloSceneView view{scene("courses", debut), bare};
  TestHost host([&](BuildContext&) { return view.body(); }, {260, 190}, 1);
  host.render();
  // The scene is rendered before and after this step, so it is already under way when the state
  // changes.
  queue.advance(Seconds(2.5));
  host.render();
  view.etat = dressed;
  // The state was changed from outside the build closure, so the host is told to build again
  // before the next render.
  host.host().invalidate();
  const Bitmap& continued = host.render();

  // A view built with the new state from the start, at the same moment.
  NuveloSceneView fresh{scene("courses", debut), dressed};
  // The queue has not moved since the change, so this host starts at scene time 2.5 s. A scene
  // restarted by the new state would show time 0 and differ.
  TestHost other([&](BuildContext&) { return fresh.body(); }, {260, 190}, 1);
  EXPECT_TRUE(identical(continued, other.render()));
  // And the state did change the picture: the bare pet differs.
  NuveloSceneView plain{scene("courses", debut), bare};
  TestHost third([&](BuildContext&) { return plain.body(); }, {260, 190}, 1);
  EXPECT_FALSE(identical(continued, third.render()));
}

TEST(SceneAnimee, AsksForFramesOnlyWhileTheSceneCanChange) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // Begins in two seconds: it wakes at its start, not before.
  SceneAnimee later{SceneSpec{SceneKind::repas, queue.wallNow() + std::chrono::seconds(2)}, 250};
  TestHost host([&](BuildContext&) { return later.body(); }, {260, 190}, 1);
  host.render();
  ASSERT_TRUE(host.host().nextFrameTime().has_value());
  // The next frame time is absolute on the queue's clock, so the current time is taken off to get
  // the wait of 2 s.
  EXPECT_NEAR(*host.host().nextFrameTime() - queue.now().count(), 2, 1e-6);
  // Playing: a frame every frame.
  queue.advance(Seconds(2.5));
  host.render();
  ASSERT_TRUE(host.host().nextFrameTime().has_value());
  // The scene is now 0.5 s in. A time at or before now means the next frame is due at once.
  EXPECT_LE(*host.host().nextFrameTime(), queue.now().count());
  // Over (4.4 s): its frames are clear and it rests.
  queue.advance(Seconds(5));
  // The clock stands 5.5 s after the start. This last render is what lets the host find the scene
  // over and drop its request.
  host.render();
  EXPECT_FALSE(host.host().nextFrameTime().has_value());
  EXPECT_FALSE(host.host().needsFrame());
}

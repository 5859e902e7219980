/*
 * Pins how a pet's state turns into a drawn figure, first as plain values and then as pixels and
 * live view state. Word lookup for mood and arms comes first, then the Boule that portraits build
 * from them, then bitmaps of the portrait compared with bitmaps of a directly built Boule or bed.
 * The last test walks one host through awake, asleep and awake again, where the order of
 * invalidate, update and running the queue decides what is alive. Tests that host a view install a
 * ManualQueue first, so time moves by explicit calls.
 */
#include "pet/figure/NuveloPortrait.h"

#include "FigureProbe.h"
#include "base/ManualQueue.h"
#include "base/Task.h"
#include "pet/figure/BedView.h"
#include "pet/figure/BouleMotion.h"
#include "ui/OffscreenHost.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

using namespace brim;
using namespace brim::ui;
using Mood = Boule::Mood;
using Arms = Boule::Arms;

// The words match exactly: a capital, a trailing space, an empty string or an unknown word falls
// back to calm with resting arms. "Heureux" and "heureux " are therefore calm, while "heureux" is
// love with a wave.
TEST(NuveloPortrait, MoodAndArmsByWord) {
  struct Case {
    const char* word;
    Mood mood;
    Arms arms;
  };
  const Case cases[] = {
      {"heureux", Mood::love, Arms::wave}, {"faim", Mood::worried, Arms::hug}, {"sale", Mood::worried, Arms::rest},
      {"fatigue", Mood::sleepy, Arms::rest}, {"triste", Mood::sad, Arms::rest}, {"bof", Mood::curious, Arms::rest},
      {"calme", Mood::calm, Arms::rest},     {"Heureux", Mood::calm, Arms::rest}, {"", Mood::calm, Arms::rest},
      {"heureux ", Mood::calm, Arms::rest},  {"grincheux", Mood::calm, Arms::rest}, {"FAIM", Mood::calm, Arms::rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(NuveloPortrait::moodFor(c.word, false), c.mood);
    // Ill: worried whatever the word; the arms do not change.
    EXPECT_EQ(NuveloPortrait::moodFor(c.word, true), Mood::worried);
    EXPECT_EQ(NuveloPortrait::armsFor(c.word), c.arms);
    NuveloPortrait ill{.humeur = c.word, .malade = true, .size = 54};
    EXPECT_EQ(ill.arms(), c.arms);
  }
}

// Illness changes two things besides the flag: the mood becomes worried and the tilt becomes -6,
// while the wave of "heureux" stays. The shadow is off in each case, which differs from the other
// fields in that every expected Boule has to spell it out.
TEST(NuveloPortrait, TheAwakeFigure) {
  struct Case {
    const char* name;
    NuveloPortrait portrait;
    Boule figure;
  };
  const Case cases[] = {
      {"happy", NuveloPortrait{.humeur = "heureux", .size = 54, .hop = 3},
       Boule{.mood = Mood::love, .arms = Arms::wave, .size = 54, .hop = 3, .shadow = false}},
      {"happy and ill", NuveloPortrait{.humeur = "heureux", .malade = true, .size = 54},
       Boule{.mood = Mood::worried, .arms = Arms::wave, .size = 54, .shadow = false, .tilt = -6, .malade = true}},
      {"hungry, dirty, crowned", NuveloPortrait{.humeur = "faim", .accessoire = "couronne", .sale = true, .size = 56},
       Boule{.mood = Mood::worried, .arms = Arms::hug, .size = 56, .shadow = false, .accessoire = "couronne", .sale = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boule got = c.portrait.figure();
    EXPECT_EQ(got.mood, c.figure.mood);
    EXPECT_EQ(got.arms, c.figure.arms);
    EXPECT_EQ(got.size, c.figure.size);
    EXPECT_EQ(got.hop, c.figure.hop);
    EXPECT_EQ(got.shadow, false);
    EXPECT_EQ(got.tilt, c.figure.tilt);
    EXPECT_EQ(got.plain, false);
    EXPECT_EQ(got.breath, 0);
    EXPECT_EQ(got.look, (Size{0, 0}));
    EXPECT_EQ(got.accessoire, c.figure.accessoire);
    EXPECT_EQ(got.malade, c.figure.malade);
    EXPECT_EQ(got.sale, c.figure.sale);
  }
}

// The clock is never advanced here, so both renders of a pair show the same instant and can be
// compared pixel by pixel. The sleeping case sets a mood, an illness and an accessory, yet must
// equal a bare bed of width 1.35 × 56 = 75.6.
TEST(NuveloPortrait, DrawsExactlyTheFigureOrTheBed) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  auto renderOf = [](const View& v) {
    OffscreenHost host([v](BuildContext&) { return v; }, {160, 160}, 2);
    Bitmap out({160, 160}, 2);
    renderInto(out, [&](Painter& p) {
      host.host().update();
      host.host().draw(p);
    });
    return out;
  };
  struct Case {
    const char* name;
    NuveloPortrait portrait;
    View direct;
  };
  const Case cases[] = {
      {"heureux", NuveloPortrait{.humeur = "heureux", .size = 54},
       Boule{.mood = Mood::love, .arms = Arms::wave, .size = 54, .shadow = false}.body()},
      {"faim, ill, bow", NuveloPortrait{.humeur = "faim", .malade = true, .accessoire = "noeud", .size = 54},
       Boule{.mood = Mood::worried, .arms = Arms::hug, .size = 54, .shadow = false, .tilt = -6, .accessoire = "noeud", .malade = true}
           .body()},
      {"triste, dirty", NuveloPortrait{.humeur = "triste", .sale = true, .size = 54},
       Boule{.mood = Mood::sad, .size = 54, .shadow = false, .sale = true}.body()},
      {"asleep, ill", NuveloPortrait{.humeur = "heureux", .dort = true, .malade = true, .accessoire = "toque", .size = 56},
       BedView(1.35 * 56).body()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap a = renderOf(c.portrait.body()), b = renderOf(c.direct);
    EXPECT_TRUE(probe::identical(a, b));
    // Two blank bitmaps would also be identical, so a minimum of 1000 painted pixels keeps the
    // comparison meaningful.
    EXPECT_GT(probe::measure(a, [&](int x, int y) { return a.pixel(x, y).a > 0; }).count, 1000);
  }
}

TEST(NuveloPortrait, WakingShowsANewFigure) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const std::size_t before = TaskStateBase::liveTaskCount();
  NuveloPortrait portrait{.humeur = "calme", .size = 54, .hop = 1};
  // The builder captures the portrait by reference; later edits to it reach the tree once the host
  // is invalidated and updated.
  TestHost host([&](BuildContext&) { return portrait.body(); }, {200, 200}, 1);
  EXPECT_EQ(host.count("boule"), 1);
  // At size 54 the frame is 1.6 × 54 = 86.4 wide and 1.242 × 54 = 67.068 high.
  EXPECT_EQ(host.frame("boule").width, 86.4);
  EXPECT_NEAR(host.frame("boule").height, 67.068, 1e-9);
  std::weak_ptr<BouleMotion> awake =
      *std::any_cast<std::shared_ptr<BouleMotion>>(&host.host().stateSlot(host.find("boule")->path(), "boule"));
  // A weak pointer observes the motion state without keeping it alive; holding a shared one would
  // make the later expiry check fail.
  ASSERT_FALSE(awake.expired());
  portrait.dort = true;
  host.host().invalidate();
  host.update();
  EXPECT_EQ(host.count("boule"), 0);
  EXPECT_NEAR(host.frame("lit").width, 75.6 * 54 / 56, 1e-9);
  queue.runPending();
  // Asleep: the figure's state and its blinks are gone.
  EXPECT_TRUE(awake.expired());
  EXPECT_EQ(TaskStateBase::liveTaskCount(), before);
  queue.advance(Seconds(2));
  // Awake with another hop value: a new figure, shown without a hop.
  portrait.dort = false;
  portrait.hop = 2;
  host.host().invalidate();
  host.update();
  Node* n = host.find("boule");
  ASSERT_NE(n, nullptr);
  auto motion = *std::any_cast<std::shared_ptr<BouleMotion>>(&host.host().stateSlot(n->path(), "boule"));
  // The hop value went from 1 to 2 across the sleep. Zero live hop and no requested frame show
  // that the new state did not take this difference for a change to animate.
  EXPECT_EQ(motion->live(queue.now().count()).hop, 0);
  EXPECT_FALSE(host.host().needsFrame());
}

// The emoji burst in virtual time with a seeded source.
#include "pet/panel/Gerbe.h"

#include "base/ManualQueue.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

using namespace ui;

struct GerbeTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  std::int64_t declencheur = 5;
  std::string emoji = "❤️";
  int taps = 0;
  std::uint64_t graine = 42;
  Hasard hasard = [this] {
    graine = graine * 6364136223846793005ull + 1442695040888963407ull;
    return double(graine >> 11) / double(1ull << 53);
  };
  TestHost h{[this](BuildContext&) {
               View cible = Rectangle(Color::white(0.2)).frame(60, 40).onTapGesture([this] { ++taps; }).tag("cible");
               return Gerbe{emoji, declencheur, 11, hasard}.sur(cible);
             },
             {200, 200}};

  // Advances virtual time in frames up to t seconds since the test began.
  void jusqua(double t) {
    while (queue.now().count() < t - 1e-9) {
      queue.advance(Seconds(std::min(1.0 / 60, t - queue.now().count())));
      h.update();
    }
  }
  int eclats() { return h.count("gerbe.eclat"); }
};

TEST_F(GerbeTest, OneWavePerChangeEachGoneASecondAfterIt) {
  jusqua(0.2);
  EXPECT_EQ(eclats(), 0) << "the first value threw a wave";
  const double t0 = queue.now().count();
  for (double at : {0.0, 0.2, 0.5}) {
    jusqua(t0 + at);
    ++declencheur;
    h.host().invalidate();
    h.update();
  }
  jusqua(t0 + 0.9);
  EXPECT_EQ(eclats(), 21);
  jusqua(t0 + 1.05);
  EXPECT_EQ(eclats(), 14);
  jusqua(t0 + 1.6);
  EXPECT_EQ(eclats(), 0);
}

TEST_F(GerbeTest, DownwardChangesThrowAndEmojiChangesWaitForTheNextWave) {
  jusqua(0.1);
  declencheur = 0;  // a reset downwards
  h.host().invalidate();
  jusqua(0.2);
  EXPECT_EQ(eclats(), 7);
  emoji = "🫧";
  h.host().invalidate();
  jusqua(0.3);
  EXPECT_EQ(eclats(), 7) << "an emoji change alone threw a wave";
  // Clicks reach the host under the burst.
  h.tap("cible");
  EXPECT_EQ(taps, 1);
  jusqua(1.5);
  EXPECT_EQ(eclats(), 0);
}

TEST_F(GerbeTest, AHostThatGoesAwayDropsItsPendingRemoval) {
  auto* hote = new TestHost([this](BuildContext&) { return Gerbe{emoji, declencheur, 11, hasard}.sur(EmptyView()); },
                            {100, 100});
  hote->update();
  ++declencheur;
  hote->host().invalidate();
  hote->update();
  EXPECT_EQ(hote->count("gerbe.eclat"), 7);
  delete hote;
  // The flight start and the removal still queued run against nothing.
  queue.advance(Seconds(1.5));
  queue.runPending();
  SUCCEED();
}

}  // namespace
}  // namespace brim

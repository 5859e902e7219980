/*
 * Checks how large the island is for a given state, and when it counts as visible. The table feeds
 * hand-built states straight to the static size function, while the fixture tests set the live
 * fields and read the result back through the island. Sizes compare exactly, so a changed layout
 * constant has to be changed here too.
 */
#include "island/state/Island.h"

#include "StateFixture.h"

#include <gtest/gtest.h>

using namespace brim;

TEST(Island, ShapeSizeTable) {
  struct Case {
    const char* name;
    Island::State s;
    Size expected;
  };
  auto st = [](auto f) {
    Island::State s;
    f(s);
    return s;
  };
  // A case sets only the fields that matter to it; the rest keep their defaults, so the empty
  // first case gives the resting 180 by 32. With an overlay up, the banner case grows from 90 to
  // 32 + 86 = 118. The theater size counts for a collapsed cast, but party ignores it and, with no
  // vh set, gets 260.
  const Case cases[] = {
      {"at rest", st([](auto&) {}), {180, 32}},
      {"banner with overlay", st([](auto& s) { s.view = AppView::notification; s.notifBanner = true; s.hud = true; }),
       {380, 32 + 86}},
      {"banner", st([](auto& s) { s.view = AppView::notification; s.notifBanner = true; }), {380, 90}},
      {"banner off, playing", st([](auto& s) { s.view = AppView::notification; s.playing = true; }), {236, 32}},
      {"overlay wins over playing", st([](auto& s) { s.hud = true; s.playing = true; }), {180, 62}},
      {"badge", st([](auto& s) { s.badge = true; }), {236, 32}},
      {"home, player", st([](auto& s) { s.expanded = true; s.playing = true; s.player = true; }), {480, 168}},
      {"home, player off", st([](auto& s) { s.expanded = true; s.playing = true; s.player = false; }), {480, 160}},
      {"home, player unset uses playing", st([](auto& s) { s.expanded = true; s.playing = true; }), {480, 168}},
      {"drop", st([](auto& s) { s.expanded = true; s.view = AppView::drop; }), {480, 210}},
      {"cast default height", st([](auto& s) { s.expanded = true; s.view = AppView::cast; }), {480, 260}},
      {"party", st([](auto& s) { s.expanded = true; s.view = AppView::party; s.vh = 333; }), {480, 333}},
      {"dashboard", st([](auto& s) { s.expanded = true; s.view = AppView::dashboard; }), {480, 272}},
      {"choice", st([](auto& s) { s.expanded = true; s.view = AppView::choice; }), {380, 160}},
      {"notification expanded", st([](auto& s) { s.expanded = true; s.view = AppView::notification; }), {480, 160}},
      {"onboarding", st([](auto& s) { s.expanded = true; s.view = AppView::onboarding; }), {480, 480}},
      {"nuvelo", st([](auto& s) { s.expanded = true; s.view = AppView::nuvelo; }), {480, 352}},
      {"theater, collapsed cast",
       st([](auto& s) { s.view = AppView::cast; s.theater = true; s.theaterSize = {1270.08, 746.32}; }),
       {1270.08, 746.32}},
      {"theater on party",
       st([](auto& s) { s.expanded = true; s.view = AppView::party; s.theater = true; s.theaterSize = {9, 9}; }),
       {480, 260}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Island::shapeSize(c.s), c.expected);
  }
  // Centred across the screen, (1512 - 480) / 2 = 516. With y growing upwards it touches the top:
  // 797 + 185 = 982.
  EXPECT_EQ(Island::homeRect({0, 0, 1512, 982}), (Rect{516, 797, 480, 185}));
}

using IslandModel = brim::test::StateFixture;

// The offer adds 30 to the home height of 160. The player's 168 and the notification page's 160 do
// not change with it, and once the offer is gone the home is back at 160.
TEST_F(IslandModel, UpdateRoomOnlyOnTheHomeWithoutPlayer) {
  auto& updates = updateAvailable;
  updates = std::string("1.0.18");
  island.expanded = true;
  music = MusicInfo{true, "t", "a", "Music", std::nullopt, 1, 2};
  island.showPlayer = false;
  EXPECT_EQ(island.shape(), (Size{480, 190}));
  island.showPlayer = true;
  EXPECT_EQ(island.shape(), (Size{480, 168}));
  island.view = AppView::notification;
  island.showPlayer = false;
  EXPECT_EQ(island.shape(), (Size{480, 160}));
  updates = std::nullopt;
  island.view = AppView::home;
  EXPECT_EQ(island.shape(), (Size{480, 160}));
}

// A panel shorter than the page's usual height caps the island, so its
// outline never runs past the panel's bottom.
TEST_F(IslandModel, TheIslandNeverOutgrowsThePanel) {
  island.expanded = true;
  island.view = AppView::onboarding;
  EXPECT_EQ(island.shape(), (Size{480, 480}));
  island.maxHeight = 424;
  EXPECT_EQ(island.shape(), (Size{480, 424}));
  island.view = AppView::dashboard;
  EXPECT_EQ(island.shape(), (Size{480, 272}));  // below the cap: as ever
}

TEST_F(IslandModel, VisibilityDuringTheBannerExit) {
  notices.pushNotif("x");
  EXPECT_TRUE(island.islandVisible());
  // A plain program notice stays up for 4.5 s, so its banner has just begun to leave. During that
  // exit the island counts as hidden unless something else needs it, here the volume overlay.
  advance(4.5);
  EXPECT_TRUE(*island.bannerLeaving);
  EXPECT_FALSE(island.islandVisible());
  showVolumeHUD = true;
  EXPECT_TRUE(island.hudActive());
  EXPECT_TRUE(island.islandVisible());
}

#include "app/LaunchGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim;

TEST(LaunchGeometry, WorkedExamples) {
  struct Case {
    Rect frame;
    Size theater;
    Rect panel;
  };
  const Case cases[] = {
      {{0, 0, 1512, 982}, {1270.08, 746.32}, {100, 215.68, 1312, 766.32}},
      {{0, 0, 1728, 1117}, {1280, 848.92}, {204, 248.08, 1320, 868.92}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.width);
    ScreenInfo s;
    s.frame = c.frame;
    s.safeAreaTop = 32;
    auto g = LaunchGeometry::compute(s);
    EXPECT_NEAR(g.theaterSize.width, c.theater.width, 1e-9);
    EXPECT_NEAR(g.theaterSize.height, c.theater.height, 1e-9);
    EXPECT_NEAR(g.panel.x, c.panel.x, 1e-9);
    EXPECT_NEAR(g.panel.y, c.panel.y, 1e-9);
    EXPECT_NEAR(g.panel.width, c.panel.width, 1e-9);
    EXPECT_NEAR(g.panel.height, c.panel.height, 1e-9);
  }
}

// The panel never leaves the free part of the screen, in points at any scale,
// and on a short screen it is still as tall as the permission page.
TEST(LaunchGeometry, PanelFitsTheScreenAtAnyScale) {
  struct Case {
    const char* name;
    Rect frame;
    std::optional<Rect> workArea;
    Size panel;
  };
  const Case cases[] = {
      {"1512x982 at 1x", {0, 0, 1512, 982}, std::nullopt, {1312, 766.32}},
      {"1920x1080 at 1x, bottom dock", {0, 0, 1920, 1080}, Rect{0, 48, 1920, 1032}, {1320, 840.8}},
      {"1728x1117 at 2x", {0, 0, 864, 558.5}, std::nullopt, {766, 500}},
      {"1728x1117 at 2x, top bar", {0, 0, 864, 558.5}, Rect{0, 0, 864, 531.5}, {766, 500}},
      {"1366x768 at 2x", {0, 0, 683, 384}, std::nullopt, {615, 384}},
      {"1366x768 at 2x, bottom dock", {0, 0, 683, 384}, Rect{0, 24, 683, 360}, {615, 360}},
      {"second screen 1280x800 at 2x", {1920, 280, 640, 400}, std::nullopt, {578, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenInfo s;
    s.frame = c.frame;
    s.workArea = c.workArea;
    auto g = LaunchGeometry::compute(s);
    EXPECT_NEAR(g.panel.width, c.panel.width, 1e-9);
    EXPECT_NEAR(g.panel.height, c.panel.height, 1e-9);
    const Rect& free = c.workArea ? *c.workArea : c.frame;
    EXPECT_NEAR(g.panel.maxY(), c.frame.maxY(), 1e-9);  // hangs from the top edge
    EXPECT_GE(g.panel.minY(), free.minY() - 1e-9);
    EXPECT_GE(g.panel.x, c.frame.x - 1e-9);
    EXPECT_LE(g.panel.maxX(), c.frame.maxX() + 1e-9);
    // Whole points, as X places the window, centred on the screen as the
    // pointer tick hangs the island.
    EXPECT_EQ(g.panel.x, std::floor(g.panel.x));
    EXPECT_EQ(g.panel.width, std::floor(g.panel.width));
    EXPECT_EQ(g.panel.midX(), c.frame.midX());
    // The theater, with the panel's margin, stays inside the panel.
    EXPECT_LE(g.theaterSize.width + 40, g.panel.width + 1e-9);
    EXPECT_LE(g.theaterSize.height + 20, g.panel.height + 1e-9);
  }
}

TEST(LaunchGeometry, NotchFromTheInsetAndAuxiliaryAreas) {
  ScreenInfo s;
  s.frame = {0, 0, 1512, 982};
  EXPECT_FALSE(LaunchGeometry::compute(s).notch);  // no inset: keep 180 × 32
  s.safeAreaTop = 38;
  EXPECT_EQ(LaunchGeometry::compute(s).notch, (Size{1512, 38}));  // no auxiliary areas: the whole width
  s.auxiliaryTopLeft = Rect{0, 944, 660, 38};
  s.auxiliaryTopRight = Rect{852, 944, 660, 38};
  EXPECT_EQ(LaunchGeometry::compute(s).notch, (Size{192, 38}));
}

TEST(LaunchGeometry, NotchScreenIsChosenOverAnExternalListedFirst) {
  ScreenInfo external, builtin;
  external.frame = {-1920, 0, 1920, 1080};
  external.number = 7;
  builtin.frame = {0, 0, 1512, 982};
  builtin.safeAreaTop = 32;
  builtin.number = 1;
  auto chosen = LaunchGeometry::chooseScreen({external, builtin}, external);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->number, 1u);
  builtin.safeAreaTop = 0;
  EXPECT_EQ(LaunchGeometry::chooseScreen({external, builtin}, builtin)->number, 1u);  // main screen
  EXPECT_EQ(LaunchGeometry::chooseScreen({external, builtin}, std::nullopt)->number, 7u);  // first
  EXPECT_FALSE(LaunchGeometry::chooseScreen({}, std::nullopt));
}

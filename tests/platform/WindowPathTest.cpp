/*
 * Checks how a session's facts lead to a window path, and how an X screen's width and the
 * compositor's outputs lead to a GDK scale. Both are tables of plain values, so no display is
 * needed. The last test does run the real compositor queries, against a display name that leads
 * nowhere.
 */
#include "platform/WindowPath.h"

#include "platform/wayland/WaylandGlobals.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

TEST(WindowPath, EachSessionGetsItsPath) {
  struct Case {
    const char* name;
    SessionFacts facts;
    // What the probe answers if it is asked.
    bool layerShell;
    WindowPath want;
    // Whether the probe should run at all: where the facts settle the path, the compositor must
    // not be asked.
    bool probed;
  };
  // A known forced name wins even against the displays present, as layer-shell does in an X11
  // session. Otherwise an x11 session type outweighs a Wayland display, and a GDK backend list
  // starting with x11 gives xwayland. Only what remains is left to the probe.
  const Case cases[] = {
      {"X11 session", {false, true, "x11", "", ""}, true, WindowPath::x11, false},
      {"X11 session without a type", {false, true, "", "", ""}, true, WindowPath::x11, false},
      {"sway", {true, true, "wayland", "", ""}, true, WindowPath::layerShell, true},
      {"sway without XWayland", {true, false, "wayland", "", ""}, true, WindowPath::layerShell, true},
      {"GNOME", {true, true, "wayland", "", ""}, false, WindowPath::xwayland, true},
      {"Wayland display left over in an X11 session", {true, true, "x11", "", ""}, true, WindowPath::x11, false},
      {"GDK told to use X11 in a Wayland session", {true, true, "wayland", "x11", ""}, true, WindowPath::xwayland, false},
      {"GDK told x11,wayland", {true, true, "wayland", "x11,wayland", ""}, true, WindowPath::xwayland, false},
      {"GDK told wayland", {true, true, "wayland", "wayland", ""}, true, WindowPath::layerShell, true},
      {"forced X11 path", {true, true, "wayland", "", "x11"}, true, WindowPath::x11, false},
      {"forced XWayland on sway", {true, true, "wayland", "", "xwayland"}, true, WindowPath::xwayland, false},
      {"forced layer-shell", {false, true, "x11", "", "layer-shell"}, false, WindowPath::layerShell, false},
      {"an unknown forced name is ignored", {true, true, "wayland", "", "mir"}, false, WindowPath::xwayland, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool probed = false;
    EXPECT_EQ(chooseWindowPath(c.facts, [&] {
                probed = true;
                return c.layerShell;
              }),
              c.want);
    EXPECT_EQ(probed, c.probed);
  }
}

TEST(WindowPath, NamesGoBothWays) {
  for (WindowPath p : {WindowPath::x11, WindowPath::layerShell, WindowPath::xwayland})
    EXPECT_EQ(windowPathNamed(windowPathName(p)), p);
  // No name gives no path, rather than some default.
  EXPECT_EQ(windowPathNamed(""), std::nullopt);
}

// X clients in points (the compositor scales their windows) want GDK scale
// 1; in pixels, the outputs' scale. Whatever the compositor says, a scale
// between 1 and 4 comes out.
TEST(WindowPath, TheXScreensWidthTellsXWaylandsScale) {
  struct Case {
    const char* name;
    int xWidth;
    std::vector<OutputFacts> outputs;
    int want;
  };
  // 1920 pixels at scale 2 take 960 points, so an X screen 960 wide is in points (scale 1) and one
  // 1920 wide is in pixels (scale 2).
  const OutputFacts hd2{0, 0, 1920, 1080, 2, 0};
  // A quarter turn swaps the sides: 1080 / 2 = 540 points wide. The tiny output is one point wide,
  // so the ratio of 1 << 20 is cut to 4.
  const Case cases[] = {
      {"scale 1", 1920, {{0, 0, 1920, 1080, 1, 0}}, 1},
      {"scale 2, X screen in points (sway)", 960, {hd2}, 1},
      {"scale 2, X screen in pixels", 1920, {hd2}, 2},
      {"scale 3, X screen in pixels", 3840, {{0, 0, 3840, 2160, 3, 0}}, 3},
      {"two outputs side by side in points", 960 + 1920, {hd2, {960, 0, 1920, 1080, 1, 0}}, 1},
      {"two outputs at scale 2 in pixels", 3840, {hd2, {960, 0, 1920, 1080, 2, 0}}, 2},
      {"an output turned a quarter", 540, {{0, 0, 1920, 1080, 2, 1}}, 1},
      {"an output turned a quarter, in pixels", 1080, {{0, 0, 1920, 1080, 2, 3}}, 2},
      {"no output", 1920, {}, 1},
      {"no X screen width", 0, {hd2}, 1},
      {"a scale of 0 is ignored", 1920, {{0, 0, 1920, 1080, 0, 0}}, 1},
      {"a negative size is ignored", 1920, {{0, 0, -1920, 1080, 2, 0}}, 1},
      {"a huge scale is ignored", 1920, {{0, 0, 1920, 1080, 1 << 30, 0}}, 1},
      {"a tiny layout gives at most 4", 1 << 20, {{0, 0, 2, 2, 2, 0}}, 4},
      {"an output far out is ignored", 960, {hd2, {1 << 30, 0, 1920, 1080, 1, 0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xwaylandScale(c.xWidth, c.outputs), c.want);
  }
}

TEST(WindowPath, NoCompositorOffersNothing) {
  // A display that does not exist: the probe answers no instead of hanging.
  setenv("WAYLAND_DISPLAY", "brimlet-test-no-such-display", 1);
  // Both queries run while the variable is set, so a compositor running on the test machine cannot
  // answer them.
  EXPECT_FALSE(compositorOffersLayerShell());
  EXPECT_TRUE(compositorOutputs().empty());
  unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace brim

#include "platform/WindowPath.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

TEST(WindowPath, EachSessionGetsItsPath) {
  struct Case {
    const char* name;
    SessionFacts facts;
    bool layerShell;
    WindowPath want;
    bool probed;
  };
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
  EXPECT_EQ(windowPathNamed(""), std::nullopt);
}

TEST(WindowPath, NoCompositorOffersNothing) {
  // A display that does not exist: the probe answers no instead of hanging.
  setenv("WAYLAND_DISPLAY", "brimlet-test-no-such-display", 1);
  EXPECT_FALSE(compositorOffersLayerShell());
  unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace brim

#include "platform/LinuxPermissions.h"

#include "platform/WindowPath.h"
#include "support/BusPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brim {
namespace {

// The accessibility switch as the desktop's accessibility bus tells it, on
// the test's private session bus. A service that is slow to answer (a loaded
// machine) is still asked: its answer, not the wait, decides.
TEST(LinuxPermissions, AccessibilityIsWhatTheBusAnswersEvenWhenSlow) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  test::Scratch dir;
  LinuxPermissions permissions;
  EXPECT_FALSE(permissions.accessibility()) << "no accessibility bus yet: nothing is started for the question";

  struct Case {
    const char* name;
    const char* enabled;
    const char* delayMs;
    bool granted;
  };
  const Case cases[] = {
      {"on, at once", "true", "0", true},
      {"on, after 2.5 s", "true", "2500", true},
      {"off", "false", "0", false},
      {"off, after 2.5 s", "false", "2500", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BusPeer peer(queue, dir, "a11y", {c.enabled, c.delayMs});
    ASSERT_TRUE(peer.ready());
    EXPECT_EQ(permissions.accessibility(), c.granted);
  }
}

// Screen capture follows the session the program found at start, not the
// variables a child might inherit: none in a Wayland session, where it is
// not asked for either.
TEST(LinuxPermissions, ScreenCaptureFollowsTheSession) {
  struct Case {
    const char* name;
    bool wayland;
    const char* display;
    bool granted, grantable;
  };
  const Case cases[] = {
      {"X11", false, ":5", true, true},
      {"X11 without a display", false, nullptr, false, true},
      {"Wayland, XWayland's display set", true, ":5", false, false},
  };
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before ? before : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setInWaylandSession(c.wayland);
    if (c.display)
      ::setenv("DISPLAY", c.display, 1);
    else
      ::unsetenv("DISPLAY");
    LinuxPermissions permissions;
    EXPECT_EQ(permissions.screenCapture(), c.granted);
    EXPECT_EQ(permissions.screenCaptureGrantable(), c.grantable);
  }
  setInWaylandSession(false);
  if (before)
    ::setenv("DISPLAY", saved.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace brim

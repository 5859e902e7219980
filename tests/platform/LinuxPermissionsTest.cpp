#include "platform/LinuxPermissions.h"

#include "base/ManualQueue.h"
#include "platform/GstCamera.h"
#include "platform/WindowPath.h"

#include "support/BusPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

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

// "Caméra" is granted only when the camera the setting chooses gives
// pictures: a V4L2 capture device or a test pattern. A machine without
// /dev/video* has none, and a file named like one is no camera.
TEST(LinuxPermissions, CameraOnlyWithACaptureDevice) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  test::Scratch dir;
  std::filesystem::create_directories(dir.path() / "none");
  dir.write("files/video0", "not a device");
  std::filesystem::create_directories(dir.path() / "null");
  std::filesystem::create_symlink("/dev/null", dir.path() / "null/video0");
  struct Case {
    const char* name;
    const char* devices;
    const char* setting;  // none: unset
    bool granted;
  };
  const Case cases[] = {
      {"no device", "none", nullptr, false},
      {"no device, auto", "none", "auto", false},
      {"a file named video0", "files", nullptr, false},
      {"a character device that is no camera", "null", nullptr, false},
      {"a test pattern", "none", "test:smpte", true},
      {"a setting that names nothing", "none", "v4l2src ! fakesink", false},
      {"a device path that is no camera", "none", "/dev/video9999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults settings((dir.path() / "settings").string());
    settings.set(GstCamera::kSourceKey, c.setting);
    LinuxPermissions permissions(&settings, dir / c.devices);
    EXPECT_EQ(permissions.camera(), c.granted);
    // The request answers the same, on the main queue.
    std::optional<bool> answer;
    permissions.requestCamera([&](bool granted) { answer = granted; });
    ASSERT_TRUE(queue.runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, c.granted);
  }
  // A setting changed later is followed, and read from another thread too
  // (the permission page reads the statuses off the main thread).
  UserDefaults settings((dir.path() / "later").string());
  LinuxPermissions permissions(&settings, dir / "none");
  EXPECT_FALSE(permissions.camera());
  settings.set(GstCamera::kSourceKey, "test:ball");
  bool seen = false;
  std::thread([&] { seen = permissions.camera(); }).join();
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace brim

/*
 * Checks how an application id is cut out of the name of a systemd unit, with an empty string for
 * units that yield none.
 */
#include "platform/LinuxNotificationMonitor.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

TEST(LinuxNotificationMonitor, TheApplicationOfASystemdUnit) {
  struct Case {
    const char* unit;
    const char* appId;
  };
  // The launcher part and the trailing instance go: app-gnome-org.gnome.Geary-4242.scope leaves
  // org.gnome.Geary. systemd escapes a hyphen inside a name as \x2d.
  const Case cases[] = {
      {"app-gnome-org.gnome.Geary-4242.scope", "org.gnome.Geary"},
      {"app-org.kde.kmail2-ab12cd.scope", "org.kde.kmail2"},
      {"app-gnome-signal\\x2ddesktop-77.scope", "signal-desktop"},
      {"app-org.telegram.desktop@3f2a.service", "org.telegram.desktop"},
      {"app-flatpak-org.gnome.Fractal-99.scope", "org.gnome.Fractal"},
      {"session-2.scope", ""},
      {"app-gnome-nodot.txt", ""},
      {"app-.scope", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(LinuxNotificationMonitor::appIdOfUnit(c.unit), c.appId);
  }
}

}  // namespace
}  // namespace brim

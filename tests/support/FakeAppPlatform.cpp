/*
 * Assembles an AppPlatform from the fixture's doubles, with the permissions the caller passes, and
 * keeps the settings in memory.
 */
#include "support/FakeAppPlatform.h"

namespace brim::test {

FakeAppPlatform::FakeAppPlatform() = default;
FakeAppPlatform::~FakeAppPlatform() = default;

FakeAppPlatform::MemoryDefaults::MemoryDefaults() : UserDefaults("/nonexistent/brimlet-test-defaults") {
  setWritesToMemoryOnly(true);
}

AppPlatform FakeAppPlatform::platform(Permissions& p) {
  // These values are matched by position, so their order must follow the one AppPlatform declares.
  AppPlatform out{p,         workspace, suiteBus,      volumes,  files,    audio,   backlight,
                  mediaKeys, accessibility, webViews, defaults, http, system, SystemSettings{}, signing,
                  AutoUpdater::Settings{}, AppIdentifiers(), icons};
  out.pasteboard = pasteboard;
  out.camera = camera;
  return out;
}

}  // namespace brim::test

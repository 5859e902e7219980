// The clipboard history in a real Wayland session: a headless sway, another
// program's wl-copy while we have no window at all, and wl-clipboard's own
// wl-paste watching for us.
#include "dashboard/ClipboardManager.h"

#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "platform/wayland/WaylandGlobals.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "support/SwayServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace brim {
namespace {

struct MemoryDefaults : UserDefaults {
  MemoryDefaults() : UserDefaults("/nonexistent/brimlet-test-defaults") { setWritesToMemoryOnly(true); }
};

struct ClipboardUnderSway : ::testing::Test {
  test::SwayServer sway;
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  std::string savedDisplay;

  void SetUp() override {
    ASSERT_TRUE(sway.running()) << sway.why();
    // Our child finds the session as the program would, in our environment.
    if (const char* d = std::getenv("WAYLAND_DISPLAY")) savedDisplay = d;
    ::setenv("WAYLAND_DISPLAY", sway.waylandDisplay().c_str(), 1);
  }
  void TearDown() override {
    if (savedDisplay.empty())
      ::unsetenv("WAYLAND_DISPLAY");
    else
      ::setenv("WAYLAND_DISPLAY", savedDisplay.c_str(), 1);
  }
  // Another program copies (wl-copy stays behind to serve it, until sway ends).
  void wlCopy(const std::string& text) {
    pid_t p = test::sway_detail::spawn({"wl-copy", text}, sway.clientEnv());
    ASSERT_GT(p, 0);
    int status = 0;
    ::waitpid(p, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
};

TEST_F(ClipboardUnderSway, AnotherProgramsCopyReachesTheHistory) {
  ASSERT_TRUE(compositorOffers(kDataControlInterface));
  wlCopy("déjà là");  // before we start: never taken
  auto pasteboard = std::make_shared<WaylandPasteboard>(std::make_unique<FakePasteboard>());
  ASSERT_TRUE(queue.runUntil([&] { return pasteboard->settled(); }));
  MemoryDefaults defaults;
  ClipboardManager manager(pasteboard, defaults);
  manager.start();
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> history;
  };
  const Case cases[] = {
      {"a text", "copié depuis sway", {"copié depuis sway"}},
      {"lines and spaces kept", " deux\nlignes ", {" deux\nlignes ", "copié depuis sway"}},
      {"an older one again moves up", "copié depuis sway", {"copié depuis sway", " deux\nlignes "}},
  };
  std::int64_t changes = pasteboard->changeCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wlCopy(c.text);
    ASSERT_TRUE(queue.runUntil([&] { return pasteboard->changeCount() > changes; }));
    changes = pasteboard->changeCount();
    // The history's beat, then its reads and the queued addition.
    queue.advance(ClipboardManager::kPollInterval);
    ASSERT_TRUE(queue.runUntil([&] { return *manager.items == c.history; }))
        << (manager.items->empty() ? std::string("(empty)") : manager.items->front());
  }
}

}  // namespace
}  // namespace brim

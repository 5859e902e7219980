#include "platform/DBusInstanceRegistry.h"

#include "base/ManualQueue.h"
#include "support/BuildPaths.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace brim;

namespace {
// Another copy, in its own process; waits until it has registered.
struct Peer {
  GSubprocess* proc = nullptr;
  Peer(const char* name, const char* bundle) {
    proc = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr, brim::paths::kInstancePeer, name, bundle, nullptr);
    GDataInputStream* in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc));
    char* line = g_data_input_stream_read_line(in, nullptr, nullptr, nullptr);
    g_free(line);
    g_object_unref(in);
  }
  bool exited() const { return g_subprocess_get_if_exited(proc); }
  ~Peer() {
    g_subprocess_force_exit(proc);
    g_subprocess_wait(proc, nullptr, nullptr);
    g_object_unref(proc);
  }
};
}  // namespace

// Runs under a private session bus (dbus-run-session).
TEST(DBusInstanceRegistry, CopiesSeeEachOtherAndAnswerQuitRequests) {
  ManualQueue q;
  Peer first("com.kavenor.brimlet.test", "/opt/A \"$x\".app");
  DBusInstanceRegistry me;
  EXPECT_FALSE(me.registerSelf("com.kavenor.brimlet.test", "/opt/B.app"));  // queued behind the peer

  auto others = me.others();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].bundlePath, std::optional<std::string>("/opt/A \"$x\".app"));
  EXPECT_TRUE(me.isRunning(others[0].id));
  EXPECT_FALSE(me.isRunning(":1.999999"));

  me.requestQuit(others[0].id);
  EXPECT_TRUE(q.runUntil([&] { return !me.isRunning(others[0].id); }));
  EXPECT_TRUE(me.others().empty());
}

TEST(DBusInstanceRegistry, ForceTerminateEndsACopyThatIgnoresTheRequest) {
  ManualQueue q;
  Peer stubborn("com.kavenor.brimlet.test2", "/b");
  DBusInstanceRegistry me;
  me.registerSelf("com.kavenor.brimlet.test2", "/a");
  auto others = me.others();
  ASSERT_EQ(others.size(), 1u);
  me.forceTerminate(others[0].id);
  EXPECT_TRUE(q.runUntil([&] { return !me.isRunning(others[0].id); }));
}

TEST(DBusInstanceRegistry, FirstCopyHoldsTheName) {
  DBusInstanceRegistry me;
  EXPECT_TRUE(me.registerSelf("com.kavenor.brimlet.test3", "/a"));
  EXPECT_TRUE(me.others().empty());
}

// Two copies looking at each other at the same moment: here both are served
// by this one thread, which is the one waiting, as each copy's own thread is
// when both start together. Each still reads the other's bundle.
TEST(DBusInstanceRegistry, CopiesAskingEachOtherAtOnceStillSeeEachOthersBundle) {
  ManualQueue q;
  DBusInstanceRegistry a, b;
  EXPECT_TRUE(a.registerSelf("com.kavenor.brimlet.together", "/opt/A.app"));
  EXPECT_FALSE(b.registerSelf("com.kavenor.brimlet.together", "/opt/B.app"));
  auto fromA = a.others();
  ASSERT_EQ(fromA.size(), 1u);
  EXPECT_EQ(fromA[0].bundlePath, std::optional<std::string>("/opt/B.app"));
  auto fromB = b.others();
  ASSERT_EQ(fromB.size(), 1u);
  EXPECT_EQ(fromB[0].bundlePath, std::optional<std::string>("/opt/A.app"));
}

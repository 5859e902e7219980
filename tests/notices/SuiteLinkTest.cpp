/*
 * Checks a SuiteLink from both sides of its bus: what it posts, and what it makes of messages that
 * arrive. The first tests use an in-memory fake, where deliver() and quit() take effect before
 * they return, so results are read on the next line. The later ones use a real D-Bus session:
 * gdbus processes and a second connection play the siblings, and the ManualQueue must be run until
 * a signal has come in. Incoming data surfaces as the two wallpaper values or as callback calls.
 * Observation begins with start(), so tests of incoming messages call it first.
 */
#include "notices/SuiteLink.h"

#include "base/ManualQueue.h"
#include "platform/LinuxSuiteBus.h"
#include "support/Peers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <gio/gio.h>
#include <string>
#include <vector>

namespace brim {
namespace {

// Members are built in this order and destroyed in reverse. The scope needs the queue, and the
// link works on bus, so both must be declared before their users and outlive them. The callbacks
// set in SetUp() append to counts and pokes, which lets a test tell a call with 0 or an empty text
// from no call.
struct SuiteLinkTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeSuiteBus bus;
  SuiteLink link{bus};
  std::vector<int> counts;
  std::vector<std::string> pokes;

  void SetUp() override {
    link.onParlorin = [this](int n) { counts.push_back(n); };
    link.onParlorinPoke = [this](const std::string& s) { pokes.push_back(s); };
  }
  // Keeps the notch posts in the order they were sent. Both at() and std::get throw, so a notch
  // message without a bottom, or with one stored as an integer, fails the test instead of being
  // skipped.
  std::vector<double> notchBottoms() const {
    std::vector<double> out;
    for (auto& p : bus.posts)
      if (p.name == Suite::notch) out.push_back(std::get<double>(p.info.at("bottom")));
    return out;
  }
};

TEST_F(SuiteLinkTest, StartGreetsAndAsksForTheUnreadCount) {
  EXPECT_TRUE(bus.posts.empty());
  // The number given to start() appears in neither greeting; it travels as "display" in the notch
  // messages.
  link.start(7);
  ASSERT_EQ(bus.posts.size(), 2u);
  EXPECT_EQ(bus.posts[0].name, "com.kavenor.suite.hello");
  EXPECT_EQ(bus.posts[0].info, (SuiteInfo{{"app", std::string("brimlet")}}));
  EXPECT_EQ(bus.posts[1].name, "fr.dravo.Parlorin.demande");
  EXPECT_TRUE(bus.posts[1].info.empty());
  EXPECT_EQ(bus.watched, (std::vector<std::string>{"com.kavenor.veywallpaper", "fr.dravo.Parlorin"}));
}

TEST_F(SuiteLinkTest, NothingIsObservedBeforeStart) {
  bus.deliver(Suite::parlorinUnread, {{"nombre", std::int64_t(3)}});
  bus.deliver(Suite::wallpaper, {{"volume", true}});
  EXPECT_TRUE(counts.empty());
  EXPECT_FALSE(*link.wallpaperVolume);
}

TEST_F(SuiteLinkTest, WallpaperClaims) {
  link.start(1);
  struct Case {
    const char* name;
    SuiteInfo info;
    bool volume, brightness;
  };
  const std::vector<Case> cases = {
      {"both", {{"volume", true}, {"brightness", true}}, true, true},
      {"volume only turns brightness off", {{"volume", true}}, true, false},
      {"empty turns both off", {}, false, false},
      {"numbers read as booleans", {{"volume", std::int64_t(1)}, {"brightness", 0.0}}, true, false},
      {"a text is no boolean", {{"volume", std::string("true")}, {"brightness", true}}, false, true},
  };
  // The cases share one link, so each starts from the values the previous one left. "Volume only"
  // needs the brightness that "both" switched on: without it, the test could not show that a
  // missing key means false. Keep the order when adding cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int volumeWrites = 0;
    auto sub = link.wallpaperVolume.sink([&](const bool&) { ++volumeWrites; });
    volumeWrites = 0;  // sink delivers the current value first
    bus.deliver(Suite::wallpaper, c.info);
    EXPECT_EQ(*link.wallpaperVolume, c.volume);
    EXPECT_EQ(*link.wallpaperBrightness, c.brightness);
    EXPECT_EQ(volumeWrites, 1);  // every message publishes, changed or not
  }
}

// The expected calls are a list because {0} and {} mean different things: -3 is reported as 0,
// while a missing, textual or NaN count makes no call at all. 2.9 becomes 2, and 2^40 =
// 1099511627776 is held at INT32_MAX = 2147483647 rather than wrapping.
TEST_F(SuiteLinkTest, UnreadCounts) {
  link.start(1);
  struct Case {
    const char* name;
    SuiteInfo info;
    std::vector<int> calls;
  };
  const std::vector<Case> cases = {
      {"positive", {{"nombre", std::int64_t(5)}}, {5}},
      {"negative is zero", {{"nombre", std::int64_t(-3)}}, {0}},
      {"double truncated", {{"nombre", 2.9}}, {2}},
      {"huge saturates", {{"nombre", std::int64_t(1) << 40}}, {INT32_MAX}},
      {"missing", {}, {}},
      {"text", {{"nombre", std::string("4")}}, {}},
      {"not a number", {{"nombre", std::nan("")}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    counts.clear();
    bus.deliver(Suite::parlorinUnread, c.info);
    EXPECT_EQ(counts, c.calls);
  }
}

// Unlike a bad unread count, a poke whose "de" is missing or not a text still counts: the callback
// runs with an empty string.
TEST_F(SuiteLinkTest, Pokes) {
  link.start(1);
  bus.deliver(Suite::parlorinPoke, {{"de", std::string("Léa")}});
  bus.deliver(Suite::parlorinPoke, {});
  bus.deliver(Suite::parlorinPoke, {{"de", std::int64_t(3)}});
  EXPECT_EQ(pokes, (std::vector<std::string>{"Léa", "", ""}));
  // Calling an empty std::function throws std::bad_function_call, so the link has to test the
  // callback before using it.
  link.onParlorinPoke = nullptr;
  bus.deliver(Suite::parlorinPoke, {{"de", std::string("x")}});  // no callback: nothing
}

// Each bottom is compared with the last announced one, not the last one given. After 32.0, 32.4 is
// silent (0.4 away) but 32.6 is posted (0.6 away), though it is just 0.2 from the call before.
// Exactly 0.5 stays silent in both directions, as 40.5 and 39.5 show against 40.0. No start() is
// needed for these posts.
TEST_F(SuiteLinkTest, BottomIsAnnouncedBeyondHalfAPoint) {
  struct Step {
    double bottom;
    bool announced;
  };
  const std::vector<Step> steps = {{32.0, true}, {32.4, false}, {32.6, true}, {33.0, false},
                                   {33.2, true}, {40.0, true}, {40.5, false},
                                   {39.5, false}, {39.25, true}};
  // Grows with the steps, so each comparison covers the whole history: a surplus post and a
  // missing one both fail at the step that caused them.
  std::vector<double> expected;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.bottom);
    link.update(s.bottom);
    if (s.announced) expected.push_back(s.bottom);
    EXPECT_EQ(notchBottoms(), expected);
  }
}

TEST_F(SuiteLinkTest, HelloIsAnsweredOnlyOnceABottomIsKnown) {
  link.start(42);
  bus.posts.clear();
  bus.deliver(Suite::hello, {{"app", std::string("veywallpaper")}});
  EXPECT_TRUE(bus.posts.empty());
  // update() posts a notch message by itself, so the list is cleared again before the hello; what
  // remains is the answer alone. That hello carries no info, which shows that the answer does not
  // depend on who greets.
  link.update(38);
  bus.posts.clear();
  bus.deliver(Suite::hello);
  ASSERT_EQ(bus.posts.size(), 1u);
  EXPECT_EQ(bus.posts[0].name, "com.kavenor.suite.notch");
  EXPECT_EQ(bus.posts[0].info, (SuiteInfo{{"bottom", 38.0}, {"display", std::int64_t(42)}}));
}

TEST_F(SuiteLinkTest, SiblingsQuitting) {
  link.start(1);
  bus.deliver(Suite::wallpaper, {{"volume", true}, {"brightness", true}});
  int writes = 0;
  auto a = link.wallpaperVolume.sink([&](const bool&) { ++writes; });
  auto b = link.wallpaperBrightness.sink([&](const bool&) { ++writes; });
  // Both sinks delivered their current value on subscribing. From zero, the quit must give exactly
  // two writes, one for each claim.
  writes = 0;
  bus.quit(Suite::wallpaperID);
  EXPECT_FALSE(*link.wallpaperVolume);
  EXPECT_FALSE(*link.wallpaperBrightness);
  EXPECT_EQ(writes, 2);
  bus.quit(Suite::parlorinID);
  EXPECT_EQ(counts, std::vector<int>{0});
  bus.quit("org.example.Other");
  EXPECT_EQ(counts, std::vector<int>{0});
}

// ---- Over a real session bus (the test runs under dbus-run-session) ----

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// The shell removes the double quotes and leaves the single ones, which gdbus needs to read the
// name as a GVariant string. The dict may therefore hold single quotes, but not double quotes,
// dollar signs or backticks.
std::string emit(const std::string& name, const std::string& dict) {
  return "gdbus emit --session --object-path /com/kavenor/suite --signal com.kavenor.suite.Distributed.Post \"'" +
         name + "'\" \"" + dict + "\"";
}

struct SuiteBusTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  // In gtest a skip or a fatal failure raised in SetUp() keeps the test body from running, so the
  // bus is checked here.
  void SetUp() override {
    BRIM_NEEDS_BUS();
  }
};

TEST_F(SuiteBusTest, SignalsReachTheLink) {
  LinuxSuiteBus bus;
  ASSERT_TRUE(bus.connected());
  SuiteLink link(bus);
  std::vector<int> counts;
  std::vector<std::string> pokes;
  link.onParlorin = [&](int n) { counts.push_back(n); };
  link.onParlorinPoke = [&](const std::string& s) { pokes.push_back(s); };
  link.start(3);

  // The count is a 32-bit integer here, while the fake bus tests deliver int64 values; both widths
  // must reach the callback as an int.
  ASSERT_EQ(run(emit("fr.dravo.Parlorin.nonLus", "{'nombre': <int32 4>}")), 0);
  ASSERT_TRUE(queue.runUntil([&] { return !counts.empty(); }));
  EXPECT_EQ(counts, std::vector<int>{4});

  ASSERT_EQ(run(emit("fr.dravo.Parlorin.poke", "{'de': <'Noé'>}")), 0);
  ASSERT_TRUE(queue.runUntil([&] { return !pokes.empty(); }));
  EXPECT_EQ(pokes, std::vector<std::string>{"Noé"});

  ASSERT_EQ(run(emit("com.kavenor.suite.wallpaper", "{'volume': <true>, 'brightness': <false>}")), 0);
  // Waits for the volume because it changes. Brightness is false before and after the message, so
  // waiting for it would prove nothing.
  ASSERT_TRUE(queue.runUntil([&] { return *link.wallpaperVolume; }));
  EXPECT_FALSE(*link.wallpaperBrightness);
}

TEST_F(SuiteBusTest, NameLossIsAQuit) {
  LinuxSuiteBus bus;
  SuiteLink link(bus);
  std::vector<int> counts;
  link.onParlorin = [&](int n) { counts.push_back(n); };
  link.start(3);
  // Both claims are switched on first, so that their loss shows as a change.
  ASSERT_EQ(run(emit("com.kavenor.suite.wallpaper", "{'volume': <true>, 'brightness': <true>}")), 0);
  ASSERT_TRUE(queue.runUntil([&] { return *link.wallpaperBrightness; }));
  // Each gdbus takes the sibling's name and quits, which loses it.
  auto takeAndQuit = [](const char* name) {
    return run(std::string("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                           "--method org.freedesktop.DBus.RequestName ") +
               name + " 0");
  };
  ASSERT_EQ(takeAndQuit("com.kavenor.veywallpaper"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return !*link.wallpaperVolume && !*link.wallpaperBrightness; }));
  ASSERT_EQ(takeAndQuit("fr.dravo.Parlorin"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return !counts.empty(); }));
  EXPECT_EQ(counts, std::vector<int>{0});
}

TEST_F(SuiteBusTest, PostsAreSeenByOtherListeners) {
  LinuxSuiteBus ours;
  // A second connection stands for a sibling listening on the bus.
  GDBusConnection* other = nullptr;
  {
    GError* err = nullptr;
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    other = g_dbus_connection_new_for_address_sync(
        addr, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    ASSERT_NE(other, nullptr) << (err ? err->message : "");
  }
  struct Seen {
    std::vector<std::string> names;
    std::vector<std::string> bodies;
  } seen;
  // The null sender and null first argument let signals from any connection and with any name
  // through. GLib runs the callback in the main context that was current at this call, so seen
  // fills while the queue is run on this thread.
  guint sub = g_dbus_connection_signal_subscribe(
      other, nullptr, LinuxSuiteBus::kInterface, LinuxSuiteBus::kSignal, LinuxSuiteBus::kPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* p, gpointer d) {
        auto* s = static_cast<Seen*>(d);
        // TRUE asks for type annotations, hence the "int64 9" in the expected text. The returned
        // string belongs to the caller.
        gchar* text = g_variant_print(p, TRUE);
        s->bodies.push_back(text);
        g_free(text);
        s->names.push_back(g_variant_get_string(g_variant_get_child_value(p, 0), nullptr));
      },
      &seen, nullptr);
  // Let the match rule reach the bus before posting.
  g_dbus_connection_call_sync(other, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
                              "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);

  SuiteLink link(ours);
  link.start(9);
  link.update(37.5);
  link.update(37.8);  // within half a point: not posted
  ASSERT_TRUE(queue.runUntil([&] { return seen.names.size() >= 3; }));
  // The condition is never true, so this spends the full 0.1 s and gives a wrongly posted 37.8
  // time to arrive.
  queue.runUntil([] { return false; }, Seconds(0.1));
  EXPECT_EQ(seen.names[0], "com.kavenor.suite.hello");
  EXPECT_EQ(seen.bodies[0], "('com.kavenor.suite.hello', {'app': <'brimlet'>})");
  EXPECT_EQ(seen.names[1], "fr.dravo.Parlorin.demande");
  // Our own hello may come back after the update and be answered too; every
  // notch message carries the announced bottom, never 37.8.
  for (std::size_t i = 2; i < seen.bodies.size(); ++i)
    EXPECT_EQ(seen.bodies[i], "('com.kavenor.suite.notch', {'bottom': <37.5>, 'display': <int64 9>})");
  // The subscription holds a pointer to the local seen, so it ends before seen does.
  g_dbus_connection_signal_unsubscribe(other, sub);
  g_object_unref(other);
}

}  // namespace
}  // namespace brim

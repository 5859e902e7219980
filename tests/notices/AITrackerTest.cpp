/*
 * Tests how the tracker notices an assistant at work, names it and announces when it has finished.
 * A timer fires every two seconds and starts a scan on another thread, which searches the windows'
 * accessible elements for signs of generating; changes then reach the tracker's state through the
 * main queue. The first tests use fake element trees and a virtual clock, so they advance the time
 * and then wait in real time for the scan to end. The last ones start separate GTK processes and
 * read them over the accessibility bus.
 */
#include "notices/AITracker.h"

#include "base/ManualQueue.h"
#include "platform/AtspiAccessibility.h"
#include "support/BusCalls.h"
#include "support/Peers.h"
#include "support/PipedChild.h"
#include "support/BuildPaths.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace brim {
namespace {

// Arguments left out stay unset instead of becoming empty text. The description comes after the
// kids, so a node with only a description passes an empty list first.
std::shared_ptr<FakeAXNode> node(std::optional<std::string> title = std::nullopt,
                                 std::optional<std::string> value = std::nullopt,
                                 std::vector<std::shared_ptr<AXNode>> kids = {},
                                 std::optional<std::string> description = std::nullopt) {
  auto n = std::make_shared<FakeAXNode>();
  n->titleText = std::move(title);
  n->valueText = std::move(value);
  n->descriptionText = std::move(description);
  n->kids = std::move(kids);
  return n;
}

// A chain of `depth` elements below the window, the last one holding `leaf`.
std::shared_ptr<FakeAXNode> deep(int depth, std::shared_ptr<AXNode> leaf) {
  std::shared_ptr<AXNode> cur = leaf;
  // The leaf is itself one of the `depth` elements, hence one wrapper fewer: a depth of 22 makes
  // 21 wrappers and the leaf. The wrappers carry no text, so only the leaf can give a signal.
  for (int i = 0; i < depth - 1; ++i) cur = node(std::nullopt, std::nullopt, {cur});
  return node("fenêtre", std::nullopt, {cur});
}

TEST(AITrackerDetect, Signals) {
  struct Case {
    const char* name;
    std::shared_ptr<FakeAXNode> window;
    bool generating;
  };
  // 5000 letters follow the spinner, which puts it far outside the last 1200 characters. In
  // longEnd the phrase takes up the last 17 characters and so lies within them.
  std::string longValue = "⠋ au début" + std::string(5000, 'x');
  std::string longEnd = std::string(5000, 'x') + " esc to interrupt";
  // Titles, values and descriptions are all searched, and phrases match in upper or lower case,
  // accented letters included. The two deep trees pin the depth limit from both sides, 22 found
  // and 23 not.
  const std::vector<Case> cases = {
      {"capitalised phrase in a button", node("Chat", std::nullopt, {node("Stop generating")}), true},
      {"french phrase, accents lower-cased", node("Chat", std::nullopt, {node("ARRÊTER LA GÉNÉRATION")}), true},
      {"spinner alone as a title", node("Chat", std::nullopt, {node("⣾")}), true},
      {"spinner in a description", node("T", std::nullopt, {node(std::nullopt, std::nullopt, {}, "busy ⠙")}), true},
      {"signal in the last 1200 characters", node("T", std::nullopt, {node(std::nullopt, longEnd)}), true},
      {"signal only at the start of a long value", node("T", std::nullopt, {node(std::nullopt, longValue)}), false},
      {"nothing", node("Chat", std::nullopt, {node("Envoyer")}), false},
      {"22 levels down is found", deep(22, node("stop streaming")), true},
      {"23 levels down is not", deep(23, node("stop streaming")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AITracker::detectGenerating(*c.window), c.generating);
  }
}

struct TrackerTest : ::testing::Test {
  // The order of members matters: scope refers to queue and the tracker to ax, and members are
  // destroyed from the last to the first.
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeAccessibility ax;
  std::unique_ptr<AITracker> tracker;
  std::vector<std::string> finished;

  void SetUp() override {
    tracker = std::make_unique<AITracker>(ax);
    tracker->onFinish = [this](const std::string& s) { finished.push_back(s); };
    tracker->start();
  }
  // finished is declared after tracker and would be destroyed before it. Resetting the tracker
  // here ends it while the vector its callback writes to still exists.
  void TearDown() override { tracker.reset(); }
  void add(std::string id, std::shared_ptr<AXNode> window, std::string name = {}) {
    // The list shares the window with the test, which can thus change the tree from one scan to
    // the next.
    ax.apps.push_back({AXApp{std::move(id), std::move(name), nullptr}, std::move(window)});
  }
  // One timer firing and the scan it starts, to its end.
  void scanOnce() {
    // Virtual time fires the timer, but the scan runs on a real thread. The wait therefore has to
    // be a real one, and has to run the queue so that the scan's result is delivered.
    queue.advance(Seconds(2));
    ASSERT_TRUE(queue.runUntil([&] { return !tracker->isChecking(); }));
  }
  // Calls the scan directly on the test's thread with a single application listed, so neither the
  // timer nor the count of quiet scans plays a part.
  std::optional<std::string> nameFor(std::string id, std::shared_ptr<AXNode> window, std::string appName = {}) {
    ax.apps.clear();
    add(std::move(id), std::move(window), std::move(appName));
    return AITracker::scan(ax);
  }
};

TEST_F(TrackerTest, NamingTheAssistant) {
  auto gen = [] { return node("Stop generating"); };
  struct Case {
    const char* name;
    std::string id;
    std::shared_ptr<FakeAXNode> window;
    std::optional<std::string> result;
  };
  // Where the name comes from depends on the kind of application. An assistant's own identifier is
  // enough; a browser must have the name in its title, in the right case; a terminal's title
  // matches in any case, and if it names nothing the tree is searched. A sign of generating is not
  // enough alone: the spinner in the "Docs" page gives no result.
  const std::vector<Case> cases = {
      {"assistant application", "com.openai.chat", node("Fenêtre", std::nullopt, {gen()}), "ChatGPT"},
      {"assistant by process name", "claude", node("x", std::nullopt, {gen()}), "Claude"},
      {"browser title", "firefox", node("Claude — Mozilla Firefox", std::nullopt, {gen()}), "Claude"},
      {"browser title is case-sensitive", "firefox", node("claude - firefox", std::nullopt, {gen()}), std::nullopt},
      {"browser without a name but a spinner", "chromium", node("Docs", std::nullopt, {node("⠋")}), std::nullopt},
      {"terminal title ignores case", "gnome-terminal-server", node("CLAUDE ~/src", std::nullopt, {gen()}),
       "Claude Code"},
      {"terminal codex", "kitty", node("codex", std::nullopt, {gen()}), "Codex"},
      {"terminal tree: the last match wins", "konsole",
       node("bash", std::nullopt,
            {node(std::nullopt, "claude is here"), node(std::nullopt, "then antigravity"), gen()}),
       "Antigravity"},
      {"terminal naming nothing", "xterm", node("bash", std::nullopt, {gen()}), std::nullopt},
      {"unknown application", "org.example.Term", node("claude", std::nullopt, {gen()}), std::nullopt},
      {"bundle identifiers are exact", "com.OpenAI.chat", node("x", std::nullopt, {gen()}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nameFor(c.id, c.window), c.result);
  }
  // The first generating assistant in the desktop's order wins.
  ax.apps.clear();
  // Both applications are generating, so only their order in the list decides.
  add("com.google.GeminiMacOS", node("g", std::nullopt, {gen()}));
  add("com.openai.chat", node("c", std::nullopt, {gen()}));
  EXPECT_EQ(AITracker::scan(ax), "Gemini");
}

TEST_F(TrackerTest, FinishAfterThreeQuietScans) {
  auto button = node("Stop generating");
  // Changing this window's kids changes what the next scan sees. Do so only after scanOnce has
  // returned, because a running scan reads the tree from its own thread.
  auto window = node("ChatGPT", std::nullopt, {button});
  add("com.openai.chat", window);
  scanOnce();
  EXPECT_TRUE(*tracker->isGenerating);
  EXPECT_EQ(*tracker->currentAI, "ChatGPT");
  // Quiet, quiet, then generating again: nothing is sent.
  window->kids.clear();
  scanOnce();
  scanOnce();
  // Generating again sets the count of quiet scans back to zero. Two came before and two follow,
  // four in all, yet nothing is sent until three come in a row.
  window->kids = {button};
  scanOnce();
  EXPECT_TRUE(finished.empty());
  // Three quiet scans in a row.
  window->kids.clear();
  scanOnce();
  scanOnce();
  EXPECT_TRUE(finished.empty());
  EXPECT_TRUE(*tracker->isGenerating);
  scanOnce();
  EXPECT_EQ(finished, std::vector<std::string>{"ChatGPT a terminé ✅"});
  EXPECT_FALSE(*tracker->isGenerating);
  EXPECT_EQ(*tracker->currentAI, std::nullopt);
  // Once the end has been announced, further quiet scans do not announce it again.
  scanOnce();
  scanOnce();
  scanOnce();
  EXPECT_EQ(finished.size(), 1u);
}

// A scan that finds nothing, with nothing found before it, ends on its own
// thread: the main queue is handed nothing. One that finds an assistant is
// still told, and so are the quiet scans after it.
TEST_F(TrackerTest, QuietScansHandTheMainQueueNothing) {
  auto button = node("Stop generating");
  auto window = node("ChatGPT");
  add("com.openai.chat", window);
  // Fires the timer, then waits for the scan to end without running the queue.
  auto quietScan = [&] {
    // scanOnce would not do here, as it runs the queue and so would use up the very tasks this
    // test looks for. Here the queue is left alone until the scan has ended, and runPending then
    // reports what was waiting.
    queue.advance(Seconds(2));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (tracker->isChecking() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A scan that needed the main queue to mark its end would still be checking here, since the
    // queue has not been run.
    EXPECT_FALSE(tracker->isChecking());
    return queue.runPending();
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(quietScan(), 0) << "scan " << i;
  window->kids = {button};
  scanOnce();
  EXPECT_TRUE(*tracker->isGenerating);
  window->kids.clear();
  for (int i = 0; i < 3; ++i) scanOnce();
  EXPECT_EQ(finished, std::vector<std::string>{"ChatGPT a terminé ✅"});
  // With the end announced the tracker is idle again, so this scan hands over nothing, like the
  // first three.
  EXPECT_EQ(quietScan(), 0);
}

TEST_F(TrackerTest, TheLastAssistantSeenIsNamed) {
  auto chat = node("c", std::nullopt, {node("Stop generating")});
  add("com.openai.chat", chat);
  scanOnce();
  // Going from one assistant to another without a quiet scan between them is not an end. Only the
  // name changes, and the one message sent later is for Claude; none is sent for ChatGPT.
  ax.apps.clear();
  add("claude", node("x", std::nullopt, {node("⠼")}));
  scanOnce();
  EXPECT_EQ(*tracker->currentAI, "Claude");
  ax.apps.clear();
  scanOnce();
  scanOnce();
  scanOnce();
  EXPECT_EQ(finished, std::vector<std::string>{"Claude a terminé ✅"});
}

TEST_F(TrackerTest, UntrustedScansDoNothingUntilTrusted) {
  // A scan without permission still ends, so scanOnce returns, but the plain signal in the window
  // is ignored. The timer keeps firing, so permission granted later takes effect without another
  // start().
  ax.isTrusted = false;
  add("com.openai.chat", node("c", std::nullopt, {node("Stop generating")}));
  scanOnce();
  scanOnce();
  EXPECT_FALSE(*tracker->isGenerating);
  ax.isTrusted = true;
  scanOnce();
  EXPECT_TRUE(*tracker->isGenerating);
}

TEST_F(TrackerTest, FirstScanComesAfterTwoSeconds) {
  add("com.openai.chat", node("c", std::nullopt, {node("Stop generating")}));
  queue.advance(Seconds(1.9));
  // The condition is never true, so this runs the queue for the full 0.1 s and gives a scan that
  // started too early the time to show itself.
  queue.runUntil([] { return false; }, Seconds(0.1));
  EXPECT_FALSE(tracker->isChecking());
  EXPECT_FALSE(*tracker->isGenerating);
  queue.advance(Seconds(0.1));
  ASSERT_TRUE(queue.runUntil([&] { return !tracker->isChecking(); }));
  EXPECT_TRUE(*tracker->isGenerating);
}

// ---- A real GTK window read through AT-SPI (needs a display and a session bus) ----

class FakeAssistant {
 public:
  // The listing tests below look the application up by prgname, "chatgpt", and not by the title,
  // "ChatGPT".
  explicit FakeAssistant(const char* prgname, const char* title) {
    auto child = test::spawnPiped({brim::paths::kFakeAssistant, prgname, title});
    pid_ = child.pid;
    to_ = child.to;
    from_ = child.from;
  }
  ~FakeAssistant() {
    // Nothing was started, so there is no pipe to write to and no process to end.
    if (pid_ <= 0) return;
    // This must come before the pipes are closed. The signal is for a child that has not acted on
    // it, and the wait reaps the child, so the process is gone when the destructor returns. Tests
    // that reset a window to see it leave the list count on that.
    say("quit");
    ::close(to_);
    ::close(from_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  void say(const std::string& s) { [[maybe_unused]] auto n = ::write(to_, (s + "\n").data(), s.size() + 1); }
  // Waits (through the queue, in real time) for a line from the window.
  bool waitFor(ManualQueue& q, const std::string& word) {
    return q.runUntil(
        [&] {
          // A zero timeout keeps poll from blocking, so the queue goes on running between tries.
          // What is read gathers in seen_, so a word split over two reads is still found.
          pollfd p{from_, POLLIN, 0};
          if (::poll(&p, 1, 0) != 1) return false;
          char buf[256];
          ssize_t n = ::read(from_, buf, sizeof buf);
          if (n > 0) seen_.append(buf, std::size_t(n));
          return seen_.find(word) != std::string::npos;
        });
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string seen_;
};

TEST(AITrackerAtspi, GtkWindowStopButton) {
  BRIM_NEEDS_DISPLAY();
  BRIM_NEEDS_BUS();
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeAssistant app("chatgpt", "ChatGPT");
  ASSERT_TRUE(app.waitFor(queue, "ready"));
  AtspiAccessibility ax;
  AITracker tracker(ax);
  std::vector<std::string> finished;
  tracker.onFinish = [&](const std::string& s) { finished.push_back(s); };
  tracker.start();
  // Returns the outcome instead of asserting, because ASSERT macros need a function that returns
  // void; the callers assert on it.
  auto scanOnce = [&] {
    queue.advance(Seconds(2));
    return queue.runUntil([&] { return !tracker.isChecking(); });
  };
  // The window may take a moment to reach the accessibility registry.
  for (int i = 0; i < 10 && !*tracker.isGenerating; ++i) ASSERT_TRUE(scanOnce());
  ASSERT_TRUE(*tracker.isGenerating);
  EXPECT_EQ(*tracker.currentAI, "ChatGPT");

  app.say("stop");
  // Waiting for the window's answer makes sure that the button has changed before the first of the
  // three quiet scans.
  ASSERT_TRUE(app.waitFor(queue, "stopped"));
  ASSERT_TRUE(scanOnce());
  ASSERT_TRUE(scanOnce());
  EXPECT_TRUE(finished.empty());
  ASSERT_TRUE(scanOnce());
  EXPECT_EQ(finished, std::vector<std::string>{"ChatGPT a terminé ✅"});
}

// Our own connection to the accessibility bus, joined to the registry as an
// application that answers nothing, the way a busy main thread would not.
class OwnApplication {
 public:
  // A step that fails returns with joined_ still false, so a test can assert on joined() before it
  // relies on the entry.
  OwnApplication() {
    GObjectPtr<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!session) return;
    // The accessibility bus is separate from the session bus, which is only asked for its address.
    GVariantPtr address(g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                    "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    if (!address) return;
    const gchar* a = nullptr;
    // "&s" borrows the text from the variant instead of copying it, so address has to outlive a.
    g_variant_get(address.get(), "(&s)", &a);
    bus_.reset(g_dbus_connection_new_for_address_sync(
        a, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!bus_) return;
    // Embed gives the registry this connection's unique name and the path of its root object,
    // which is how an application makes itself known there. The call takes over the floating
    // reference from g_variant_new.
    GVariantPtr r(g_dbus_connection_call_sync(
        bus_.get(), "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Socket", "Embed",
        g_variant_new("((so))", g_dbus_connection_get_unique_name(bus_.get()), "/org/a11y/atspi/accessible/root"),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    joined_ = r != nullptr;
  }
  bool joined() const { return joined_; }

 private:
  // Kept for the life of the object, since the registry entry depends on this connection staying
  // on the bus.
  GObjectPtr<GDBusConnection> bus_;
  bool joined_ = false;
};

// The applications listed, each as "process/name".
std::vector<std::string> listed(Accessibility& ax) {
  std::vector<std::string> out;
  for (auto& app : ax.runningApplications()) out.push_back(app.identifier + "/" + app.name);
  return out;
}

bool hasName(const std::vector<std::string>& list, const std::string& name) {
  // The slash makes the whole name count: "chatgpt" matches "x/chatgpt" but not "x/mychatgpt".
  // hasProcess does the same from the front.
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return s.ends_with("/" + name); });
}

bool hasProcess(const std::vector<std::string>& list, const std::string& process) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return s.starts_with(process + "/"); });
}

TEST(AITrackerAtspi, ApplicationsComeAndGoAndOurOwnProcessIsNotAmongThem) {
  BRIM_NEEDS_DISPLAY();
  BRIM_NEEDS_BUS();
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  AtspiAccessibility ax;
  ASSERT_TRUE(ax.trusted());
  // Puts an entry for this very process in the registry. Without one, its absence from the list
  // would prove nothing.
  OwnApplication own;
  ASSERT_TRUE(own.joined());
  std::string self;
  {
    // This is the name the kernel keeps for the process, at most 15 characters long, and not the
    // full path of the program.
    std::ifstream in("/proc/self/comm");
    std::getline(in, self);
  }
  auto first = std::make_unique<FakeAssistant>("chatgpt", "ChatGPT");
  ASSERT_TRUE(first->waitFor(queue, "ready"));
  std::vector<std::string> seen;
  // The assignment inside the condition keeps the last list polled, so the checks that follow look
  // at the same list that ended the wait.
  ASSERT_TRUE(queue.runUntil([&] { return hasName(seen = listed(ax), "chatgpt"); }));
  EXPECT_FALSE(hasProcess(seen, self)) << testing::PrintToString(seen);

  // One that comes after a scan is seen; one that goes is no longer listed.
  FakeAssistant second("claude", "Claude");
  ASSERT_TRUE(second.waitFor(queue, "ready"));
  ASSERT_TRUE(queue.runUntil([&] { return hasName(seen = listed(ax), "claude"); }));
  EXPECT_TRUE(hasName(seen, "chatgpt"));
  EXPECT_FALSE(hasProcess(seen, self)) << testing::PrintToString(seen);
  first.reset();
  ASSERT_TRUE(queue.runUntil([&] { return !hasName(seen = listed(ax), "chatgpt"); }));
  EXPECT_TRUE(hasName(seen, "claude"));
  EXPECT_FALSE(hasProcess(seen, self)) << testing::PrintToString(seen);
}

// The registry's list is asked once, then again only when the registry says
// that applications joined or left.
TEST(AITrackerAtspi, TheRegistryIsAskedAgainOnlyWhenApplicationsComeOrGo) {
  BRIM_NEEDS_DISPLAY();
  BRIM_NEEDS_BUS();
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  AtspiAccessibility ax;
  ASSERT_TRUE(ax.trusted());
  GObjectPtr<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(session);
  GVariantPtr address(g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  5000, nullptr, nullptr));
  ASSERT_TRUE(address);
  const gchar* a = nullptr;
  g_variant_get(address.get(), "(&s)", &a);
  // Watches for GetChildren calls on the registry's root object only. It has to be in place before
  // the first listing, or that request would be missing from the count.
  test::BusCalls asked(a, "GetChildren", "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                       "org.a11y.atspi.Accessible");
  ASSERT_TRUE(asked.ok());

  auto first = std::make_unique<FakeAssistant>("chatgpt", "ChatGPT");
  ASSERT_TRUE(first->waitFor(queue, "ready"));
  std::vector<std::string> seen;
  ASSERT_TRUE(queue.runUntil([&] { return hasName(seen = listed(ax), "chatgpt"); }));
  // The registry told of the join before the list that has it, maybe while
  // that list was on its way: then it is asked once more.
  listed(ax);
  // The count to compare with, taken once the first join has been dealt with. The five listings
  // after it must be answered without another request.
  const int once = asked.settled(queue);
  EXPECT_GE(once, 1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(hasName(listed(ax), "chatgpt"));
  EXPECT_EQ(asked.settled(queue), once) << "the registry was asked again with no application come or gone";

  FakeAssistant second("claude", "Claude");
  ASSERT_TRUE(second.waitFor(queue, "ready"));
  ASSERT_TRUE(queue.runUntil([&] { return hasName(seen = listed(ax), "claude"); })) << "a newcomer was never listed";
  EXPECT_TRUE(hasName(seen, "chatgpt"));
  first.reset();
  ASSERT_TRUE(queue.runUntil([&] { return !hasName(seen = listed(ax), "chatgpt"); })) << "one gone is still listed";
  EXPECT_TRUE(hasName(seen, "claude"));
  listed(ax);
  const int after = asked.settled(queue);
  // Only more requests are asked for, not an exact number, since one join and one departure may
  // cause a varying number of them. The new count then has to hold through five more listings, as
  // before.
  EXPECT_GT(after, once);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(hasName(listed(ax), "claude"));
  EXPECT_EQ(asked.settled(queue), after) << "the registry was asked again once the changes were seen";
}

}  // namespace
}  // namespace brim

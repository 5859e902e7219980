/*
 * Sets a GtkPasteboard against a second program that owns the clipboard, so copies really pass
 * between two processes. A test starts an Owner, checks that it is ready, then spins the default
 * GLib main context until the change count or a read settles, since clipboard events are delivered
 * by that loop. GTK has to be initialised before a pasteboard is made, which the fixture does.
 */
#include "platform/GtkPasteboard.h"
#include "support/Peers.h"
#include "support/PipedChild.h"
#include "support/BuildPaths.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>

using namespace brim;

namespace {

// Spins the GLib loop until pred() holds or 120 s of real time pass (only
// a failure waits that long).
template <class Pred>
bool spinUntil(Pred pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!pred() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  // Asked once more after the loop, so pred must stand being called again after it has held.
  return pred();
}

// Another program holding the clipboard until the test ends.
struct Owner {
  test::PipedChild child;
  explicit Owner(std::vector<std::string> args) {
    args.insert(args.begin(), brim::paths::kClipboardOwner);
    child = test::spawnPiped(args);
    char buf[8] = {};
    // Blocks until the child writes or closes its end. At most 6 of the 8 zeroed bytes are filled,
    // so buf stays terminated; a short read leaves ready false.
    if (child.pid > 0) (void)::read(child.from, buf, 6);
    ready = std::string(buf) == "ready\n";
  }
  ~Owner() {
    // A pid of -1 would make kill() signal every process it may reach.
    if (child.pid > 0) {
      ::kill(child.pid, SIGTERM);
      ::waitpid(child.pid, nullptr, 0);
      ::close(child.to);
      ::close(child.from);
    }
  }
  bool ready = false;
};

struct Read {
  bool done = false;
  std::optional<std::string> text;
  std::vector<std::string> targets;
};

Read readAll(Pasteboard& pb) {
  Read r;
  // Kept apart from r.done because the two answers may come in either order; the wait is for both.
  bool gotTargets = false;
  pb.readTargets([&](std::vector<std::string> t) {
    r.targets = std::move(t);
    gotTargets = true;
  });
  pb.readText([&](std::optional<std::string> t) {
    r.text = std::move(t);
    r.done = true;
  });
  spinUntil([&] { return r.done && gotTargets; });
  return r;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

class GtkPasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BRIM_NEEDS_DISPLAY();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
};

TEST_F(GtkPasteboardTest, OtherProgramsCopiesCountAndReadBack) {
  GtkPasteboard pb;
  auto before = pb.changeCount();
  {
    Owner other({"première copie", "x-kde-passwordManagerHint"});
    ASSERT_TRUE(other.ready);
    ASSERT_TRUE(spinUntil([&] { return pb.changeCount() == before + 1; }));
    Read r = readAll(pb);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.text, "première copie");
    EXPECT_TRUE(has(r.targets, "x-kde-passwordManagerHint"));
    EXPECT_TRUE(has(r.targets, "UTF8_STRING"));
  }
  Owner again({"  deuxième\nligne  "});
  ASSERT_TRUE(again.ready);
  ASSERT_TRUE(spinUntil([&] { return pb.changeCount() == before + 2; }));
  EXPECT_EQ(readAll(pb).text, "  deuxième\nligne  ");
}

// Our own writes never count as a change, and other programs read them.
TEST_F(GtkPasteboardTest, OwnWritesServeEveryTargetAndDoNotCount) {
  GtkPasteboard pb;
  Owner other({"avant"});
  ASSERT_TRUE(other.ready);
  // The other program's copy is counted first, or its late event would look like one of ours.
  ASSERT_TRUE(spinUntil([&] { return pb.changeCount() >= 1; }));
  auto seen = pb.changeCount();

  pb.write({{"text/uri-list", "file:///tmp/a%20b.txt\r\n"},
            {"x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b.txt"},
            {Pasteboard::kText, "/tmp/a b.txt"}});
  // The other program loses the clipboard to us and quits.
  bool quit = false;
  // quit latches: the child can be reaped once, and spinUntil calls this again after success, when
  // waitpid would fail.
  ASSERT_TRUE(spinUntil([&] { return quit = quit || ::waitpid(other.child.pid, nullptr, WNOHANG) == other.child.pid; }));
  // Already reaped: ~Owner must not signal or wait for this pid.
  other.child.pid = -1;
  Read r = readAll(pb);
  EXPECT_EQ(r.text, "/tmp/a b.txt");
  EXPECT_TRUE(has(r.targets, "text/uri-list"));
  EXPECT_TRUE(has(r.targets, "x-special/gnome-copied-files"));

  pb.writeText("copie à nous");
  EXPECT_EQ(readAll(pb).text, "copie à nous");
  // Let any owner-change event of our own arrive before checking the count.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  EXPECT_EQ(pb.changeCount(), seen);

  pb.clear();
  EXPECT_EQ(readAll(pb).text, std::nullopt);
}

}  // namespace

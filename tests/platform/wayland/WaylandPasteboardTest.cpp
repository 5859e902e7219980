// The Wayland clipboard watch over a stand-in for wl-paste: a script that
// answers as wl-paste does (the clipboard now, its types, and the watch that
// runs our command with each copy on its standard input), driven by the test
// through a pipe. Our own script and line reading run for real.
#include "platform/wayland/WaylandPasteboard.h"

#include "base/Base64.h"
#include "base/ManualQueue.h"
#include "support/Scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace brim {
namespace {

// The stand-in: "copies" is a pipe of commands from the test; "text" and
// "types" are what the clipboard holds.
constexpr const char* kFakeWlPaste = R"(d=$(dirname "$0")
case "$1" in
  --list-types) cat "$d/types" 2>/dev/null; exit 0;;
  -n) [ -f "$d/text" ] || exit 1; cat "$d/text"; exit 0;;
  -t) shift 2; [ "$1" = --watch ] || exit 2; shift
      [ -s "$d/text" ] && "$@" < "$d/text"
      exec 3<>"$d/copies"
      while read -r what <&3; do
        case "$what" in
          copy) "$@" < "$d/text";;
          raw) cat "$d/raw";;
          die) exit 1;;
        esac
      done;;
esac
exit 2
)";

struct WaylandPasteboardTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::Scratch dir;
  std::string savedPath;
  int commands = -1;
  FakePasteboard* writer = nullptr;

  void SetUp() override {
    dir.script("bin/wl-paste", kFakeWlPaste);
    ASSERT_EQ(::mkfifo((dir / "bin/copies").c_str(), 0600), 0);
    // Held open both ways, so that neither side waits for the other.
    commands = ::open((dir / "bin/copies").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(commands, 0);
    savedPath = std::getenv("PATH");
    ::setenv("PATH", (dir / "bin" + ":" + savedPath).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath.c_str(), 1);
    ::close(commands);
  }
  std::unique_ptr<WaylandPasteboard> make(std::string program = "wl-paste") {
    auto w = std::make_unique<FakePasteboard>();
    writer = w.get();
    return std::make_unique<WaylandPasteboard>(std::move(w), std::move(program));
  }
  // Started on a clipboard that holds a text, once the watch has reported
  // it: copies from here on are the test's.
  std::unique_ptr<WaylandPasteboard> started(const std::string& held = "avant") {
    hold(held);
    auto pb = make();
    EXPECT_TRUE(queue.runUntil([&] { return pb->settled(); }));
    return pb;
  }
  // What the clipboard holds, before the next copy.
  void hold(const std::string& text, const std::string& types = "text/plain;charset=utf-8\nUTF8_STRING\n") {
    dir.write("bin/text", text);
    dir.write("bin/types", types);
  }
  void send(const std::string& command) {
    std::string line = command + "\n";
    ASSERT_EQ(::write(commands, line.data(), line.size()), ssize_t(line.size()));
  }
  // Another program copies: the watch reports it.
  void copy(const std::string& text, const std::string& types = "text/plain;charset=utf-8\nUTF8_STRING\n") {
    hold(text, types);
    send("copy");
  }
  bool countReaches(WaylandPasteboard& pb, std::int64_t n) { return queue.runUntil([&] { return pb.changeCount() >= n; }); }
  std::optional<std::string> text(WaylandPasteboard& pb) {
    std::optional<std::string> got;
    bool answered = false;
    pb.readText([&](std::optional<std::string> t) {
      got = std::move(t);
      answered = true;
    });
    EXPECT_TRUE(queue.runUntil([&] { return answered; }));
    return got;
  }
  std::vector<std::string> types(WaylandPasteboard& pb) {
    std::vector<std::string> got;
    bool answered = false;
    pb.readTargets([&](std::vector<std::string> t) {
      got = std::move(t);
      answered = true;
    });
    EXPECT_TRUE(queue.runUntil([&] { return answered; }));
    return got;
  }
};

TEST_F(WaylandPasteboardTest, OtherProgramsCopiesCountAndReadBack) {
  auto pb = started("déjà là");  // before we start: never a change
  int notified = 0;
  pb->onChange([&] {
    ++notified;
    EXPECT_EQ(pb->changeCount(), notified);  // the count moved first
  });
  struct Case {
    const char* name;
    std::string text;
    std::string types;
    std::optional<std::string> read;
  };
  const std::string longest(WaylandPasteboard::kMaxText, 'x');
  const Case cases[] = {
      {"a text", "bonjour\n  à tous ", "text/plain;charset=utf-8\nUTF8_STRING\n", "bonjour\n  à tous "},
      {"the same text again", "bonjour\n  à tous ", "text/plain\n", "bonjour\n  à tous "},
      {"a password manager's copy", "s3cret", "text/plain\nx-kde-passwordManagerHint\n", "s3cret"},
      {"the longest text kept", longest, "text/plain\n", longest},
      {"one byte longer: no text", longest + "y", "text/plain\n", std::nullopt},
      {"not UTF-8: no text", "caf\xe9", "STRING\n", std::nullopt},
      {"hostile types", "t", "text/plain\nbad type\n\x01\n", "t"},
  };
  std::int64_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy(c.text, c.types);
    ASSERT_TRUE(countReaches(*pb, ++n));
    EXPECT_EQ(text(*pb), c.read);
    auto offered = types(*pb);
    EXPECT_FALSE(offered.empty());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "bad type"), offered.end());
  }
  EXPECT_EQ(types(*pb), (std::vector<std::string>{"text/plain"}));
  EXPECT_EQ(pb->changeCount(), n);  // what was there at the start never counted
  EXPECT_EQ(notified, n);
}

// Our own copy comes back through the watch like anyone's: it is not counted,
// and the same text copied afterwards by another program is.
TEST_F(WaylandPasteboardTest, OwnWritesDoNotCount) {
  auto pb = started();
  copy("un");
  ASSERT_TRUE(countReaches(*pb, 1));
  pb->write({{"text/uri-list", "file:///tmp/a\r\n"}, {Pasteboard::kText, "/tmp/a"}});
  ASSERT_EQ(writer->writes, 1);
  copy("/tmp/a");  // the compositor reports our copy
  copy("deux");
  ASSERT_TRUE(countReaches(*pb, 2));
  EXPECT_EQ(text(*pb), "deux");
  copy("/tmp/a");  // now another program's
  ASSERT_TRUE(countReaches(*pb, 3));
  EXPECT_EQ(pb->changeCount(), 3);
  // Past the echo's time, our own text is anyone's.
  pb->writeText("trois");
  queue.advance(WaylandPasteboard::kOwnEcho);
  copy("trois");
  ASSERT_TRUE(countReaches(*pb, 4));
  pb->clear();
  EXPECT_EQ(writer->clears, 1);
}

// A watch that ends is started again, later each time; what changed while
// none ran is one change; what did not is none.
TEST_F(WaylandPasteboardTest, AWatchThatEndsIsStartedAgain) {
  auto pb = started();
  copy("un");
  ASSERT_TRUE(countReaches(*pb, 1));
  ASSERT_EQ(pb->starts(), 1);
  send("die");
  ASSERT_TRUE(queue.runUntil([&] { return pb->watcher() < 0; }));
  queue.advance(WaylandPasteboard::kFirstRetry - Seconds(0.01));
  EXPECT_EQ(pb->starts(), 1);
  queue.advance(Seconds(0.01));
  ASSERT_EQ(pb->starts(), 2);
  // Unchanged meanwhile: the new watch's first read is no change.
  ASSERT_TRUE(queue.runUntil([&] { return pb->settled(); }));
  EXPECT_EQ(pb->changeCount(), 1);
  copy("deux");
  ASSERT_TRUE(countReaches(*pb, 2));
  EXPECT_EQ(pb->changeCount(), 2);
  // Ends again at once: twice the wait; a copy made meanwhile counts once.
  send("die");
  ASSERT_TRUE(queue.runUntil([&] { return pb->watcher() < 0; }));
  hold("trois");
  queue.advance(WaylandPasteboard::kFirstRetry);
  EXPECT_EQ(pb->starts(), 2);
  queue.advance(WaylandPasteboard::kFirstRetry);
  ASSERT_EQ(pb->starts(), 3);
  ASSERT_TRUE(queue.runUntil([&] { return pb->settled(); }));
  EXPECT_EQ(pb->changeCount(), 3);
  EXPECT_EQ(text(*pb), "trois");
  copy("quatre");
  ASSERT_TRUE(countReaches(*pb, 4));
  EXPECT_EQ(pb->changeCount(), 4);  // "trois" once, though the watch reported it again
}

TEST_F(WaylandPasteboardTest, AMissingProgramIsNotStartedAgain) {
  auto pb = make((dir / "none/wl-paste"));
  ASSERT_TRUE(queue.runUntil([&] { return !pb->watching(); }));
  queue.advance(WaylandPasteboard::kMaxRetry * 2);
  EXPECT_EQ(pb->starts(), 1);
  EXPECT_EQ(pb->changeCount(), 0);
}

TEST_F(WaylandPasteboardTest, TheWatchEndsWithUs) {
  auto pb = started();
  copy("un");
  ASSERT_TRUE(countReaches(*pb, 1));
  const pid_t pid = pb->watcher();
  ASSERT_GT(pid, 0);
  pb.reset();
  // Reaped by the main loop once it ended.
  EXPECT_TRUE(queue.runUntil([&] { return ::kill(pid, 0) != 0; }));
}

// A line longer than any of ours is dropped as it comes; the next one reads.
TEST_F(WaylandPasteboardTest, AnOverlongLineIsDropped) {
  auto pb = started();
  copy("un");
  ASSERT_TRUE(countReaches(*pb, 1));
  const std::string ok = base64Encode("text/plain\n") + " " + base64Encode("deux");
  dir.write("bin/raw", std::string(WaylandPasteboard::kMaxLine + 10, 'A') + " " + base64Encode("x") + "\n" + ok + "\n");
  send("raw");
  ASSERT_TRUE(countReaches(*pb, 2));
  EXPECT_EQ(text(*pb), "deux");
  EXPECT_EQ(pb->changeCount(), 2);
}

TEST(WaylandPasteboardLine, HostileLines) {
  const std::string t = base64Encode("text/plain\n");
  struct Case {
    const char* name;
    std::string line;
    bool parsed;
    std::size_t types;
    std::optional<std::string> text;
  };
  std::string many;
  for (int i = 0; i < 100; ++i) many += "type/" + std::to_string(i) + "\n";
  const Case cases[] = {
      {"no space", t + base64Encode("x"), false, 0, std::nullopt},
      {"types not base64", "*** " + base64Encode("x"), false, 0, std::nullopt},
      {"text not base64", t + " a b", false, 0, std::nullopt},
      {"types past the bound", base64Encode(std::string(5000, 'a')) + " " + base64Encode("x"), false, 0, std::nullopt},
      {"empty clipboard", " ", true, 0, ""},
      {"many types: the first 64", base64Encode(many) + " " + base64Encode("x"), true, 64, "x"},
      {"a type with a space or a control byte", base64Encode("a b\n\x7f\ntext/plain") + " " + base64Encode("x"), true, 1, "x"},
      {"a NUL in the text: no text", t + " " + base64Encode(std::string("a\0b", 3)), true, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = WaylandPasteboard::parseLine(c.line);
    ASSERT_EQ(e.has_value(), c.parsed);
    if (!e) continue;
    EXPECT_EQ(e->types.size(), c.types);
    EXPECT_EQ(e->text, c.text);
  }
}

}  // namespace
}  // namespace brim

/*
 * Runs short shell scripts from a scratch folder through ProcessRunner::run and checks the
 * optional text it returns. Complete output comes back as text, even when empty or when the script
 * fails; a program that cannot start, bytes that are not UTF-8, output past the cap and an expired
 * time limit give none. Where a program must be ended, its script first writes process ids to
 * files, which the test then looks up in /proc to see that nothing was left running.
 */
#include "system/ProcessRunner.h"

#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brim {
namespace {

using namespace std::chrono_literals;
using test::Scratch;
using Clock = std::chrono::steady_clock;

// Seconds, on the steady clock, so that a change of the system time cannot bend the limits checked
// below.
double elapsedSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The state letter of /proc/<pid>/stat, or 0 when the process is gone.
char procState(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one to search from. In "42 (sh) S 1" it is at 6 and the state at 8. A missing file reads
  // as empty text, which has none.
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// Gives 0 when the file is missing or holds no number. Callers assert a positive id before using
// it, since waitpid takes 0 as any child in the caller's group.
long readPid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  return pid;
}

TEST(ProcessRunner, OutputCases) {
  Scratch dir;
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> args;
    // No value means that run gave none, which is distinct from the empty text of a program that
    // wrote nothing.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"one line keeps its line feed", "echo x\n", {}, "x\n"},
      {"arguments arrive unchanged", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n",
       {"-e", "a b\nc", "$HOME", "'\"", ""}, "[-e][a b\nc][$HOME]['\"][]"},
      {"standard error is not output", "echo oops >&2\n", {}, ""},
      {"a failing program still gives its output", "echo partial\nexit 3\n", {}, "partial\n"},
      {"nothing written gives the empty text", "exit 0\n", {}, ""},
      {"bytes that are not UTF-8 give none", "printf '\\377\\376'\n", {}, std::nullopt},
      {"UTF-8 passes", "printf 'Beyonc\\303\\251 \\342\\231\\252'\n", {}, "Beyoncé ♪"},
      {"a NUL byte keeps the text", "printf 'a\\000b\\n'\n", {}, std::string("a\0b\n", 4)},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.script("s" + std::to_string(i++), c.body);
    EXPECT_EQ(ProcessRunner::run(path, c.args, 5s), c.expected);
  }
}

TEST(ProcessRunner, TheProgramInheritsOnlyTheStandardDescriptors) {
  Scratch dir;
  int leaky = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  // With a standard descriptor closed, open would have returned its number, and the script would
  // expect the same descriptor both open and closed.
  ASSERT_GE(leaky, 3);
  auto path = dir.script("fds", "for fd in 0 1 2 " + std::to_string(leaky) +
                                    "; do [ -e /proc/self/fd/$fd ] && printf 'open ' || printf 'closed '; done\n");
  EXPECT_EQ(ProcessRunner::run(path, {}, 5s), "open open open closed ");
  ::close(leaky);
}

TEST(ProcessRunner, MissingProgramGivesNoneAtOnce) {
  Scratch dir;
  auto start = Clock::now();
  EXPECT_EQ(ProcessRunner::run(dir / "does-not-exist", {}, 5s), std::nullopt);
  EXPECT_EQ(ProcessRunner::run(dir.path().string(), {}, 5s), std::nullopt);  // a folder
  EXPECT_LT(elapsedSince(start), 2.5);  // well before the 5 s limit
}

TEST(ProcessRunner, OutputLargerThanAPipeComesBackWhole) {
  Scratch dir;
  // 200 KB in 100-byte lines, far more than a 64 KB pipe holds.
  auto path = dir.script("big", "i=0\nline=$(printf '%099d' 0)\nwhile [ $i -lt 2048 ]; do echo \"$line\"; i=$((i+1)); done\n");
  // A runner that read only after the exit would leave the script blocked on the full pipe until
  // the 4 s limit, hence the lower bound of 3 s below.
  auto start = Clock::now();
  auto out = ProcessRunner::run(path, {}, 4s);
  ASSERT_TRUE(out.has_value());
  // Each line is 99 zeros and a line feed: 2048 lines make 204800 bytes.
  EXPECT_EQ(out->size(), 2048u * 100u);
  EXPECT_EQ(out->find_first_not_of("0\n"), std::string::npos);
  EXPECT_LT(elapsedSince(start), 3.0) << "the program stalled on a full pipe";
}

TEST(ProcessRunner, TimeLimitKillsTheWholeGroupAndReapsIt) {
  Scratch dir;
  // The shell stays the parent of a sleep: both must go at the limit.
  auto pids = dir / "pids";
  // The final wait keeps the shell alive beside its sleep, so the limit finds both running.
  // "started" is written before that, yet a timed-out run gives none, not partial text.
  auto path = dir.script("slow", "echo $$ > " + pids + ".sh\nsleep 30 &\necho $! > " + pids +
                                     ".sleep\necho started\nwait\n");
  auto start = Clock::now();
  auto out = ProcessRunner::run(path, {}, 0.5s);
  double took = elapsedSince(start);
  EXPECT_EQ(out, std::nullopt);
  EXPECT_GE(took, 0.5);
  // Ended at the limit, not by the child's 30 s: ending and reaping the group
  // may take a loaded machine a while.
  EXPECT_LT(took, 5.0);

  long shell = readPid(pids + ".sh");
  long sleeper = readPid(pids + ".sleep");
  ASSERT_GT(shell, 0);
  ASSERT_GT(sleeper, 0);
  // Our child is reaped: no zombie of ours, nothing left to wait for.
  EXPECT_EQ(procState(shell), 0);
  int status = 0;
  // With WNOHANG, 0 would mean a child still running and its own id one not yet reaped; -1 says
  // that there is no such child.
  EXPECT_EQ(::waitpid(static_cast<pid_t>(shell), &status, WNOHANG), -1);
  // The grandchild got the kill too (it may linger as init's zombie for a moment).
  auto until = Clock::now() + 2s;
  while (Clock::now() < until && procState(sleeper) != 0 && procState(sleeper) != 'Z') std::this_thread::yield();
  char st = procState(sleeper);
  EXPECT_TRUE(st == 0 || st == 'Z') << "state " << st;
}

TEST(ProcessRunner, OutputUpToTheCapComesBackPastItGivesNone) {
  Scratch dir;
  struct Case {
    const char* name;
    std::size_t bytes;
    bool whole;
  };
  const Case cases[] = {
      {"exactly the cap", ProcessRunner::kMaxOutput, true},
      {"one byte past the cap", ProcessRunner::kMaxOutput + 1, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.script("writer", "head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' x\n");
    auto out = ProcessRunner::run(path, {}, 20s);
    ASSERT_EQ(out.has_value(), c.whole);
    if (c.whole) {
      EXPECT_EQ(out->size(), c.bytes);
      EXPECT_EQ(out->find_first_not_of('x'), std::string::npos);
    }
  }
}

TEST(ProcessRunner, ATalkativeProgramIsEndedPastTheCap) {
  Scratch dir;
  // 60 MB, then a mark that only a program left to run would write.
  auto pids = dir / "pid";
  auto mark = dir / "finished";
  // If only the pipe were closed, tr would stop but the shell would go on to its sleep, so the 30
  // s bound catches a shell that is waited for. The 60 s limit is kept well above that bound, so
  // the time limit cannot be what ended the run.
  auto path = dir.script("talker", "echo $$ > " + pids + "\nhead -c 62914560 /dev/zero | tr '\\0' x\nsleep 30\necho > " +
                                       mark + "\n");
  auto start = Clock::now();
  EXPECT_EQ(ProcessRunner::run(path, {}, 60s), std::nullopt);
  EXPECT_LT(elapsedSince(start), 30.0) << "the program ran to its end";
  long shell = readPid(pids);
  ASSERT_GT(shell, 0);
  EXPECT_EQ(procState(shell), 0) << "the program is ended and reaped";
  EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST(ProcessRunner, ConcurrentCallsDoNotMix) {
  Scratch dir;
  auto path = dir.script("echoer", "printf '%s' \"$1\"\n");
  // Each thread writes its own result, and both are read only after the joins, so no lock is
  // needed.
  std::optional<std::string> a, b;
  std::thread ta([&] { a = ProcessRunner::run(path, {"first"}, 5s); });
  std::thread tb([&] { b = ProcessRunner::run(path, {"second"}, 5s); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "second");
}

}  // namespace
}  // namespace brim

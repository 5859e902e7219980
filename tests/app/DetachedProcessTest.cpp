/*
 * Starts real programs and checks that they run outside this process's session and parentage, and
 * that a failed start returns false.
 */
#include "updater/DetachedProcess.h"

#include "base/ManualQueue.h"
#include "support/TestBundles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace brim {
namespace {

using namespace brim::test;

TEST(DetachedProcess, RunsInItsOwnSessionAndNotAsOurChild) {
  std::string dir = freshFolder("detached");
  std::string out = dir + "/we \"ird $HOME/out";
  fs::create_directories(fs::path(out).parent_path());
  // The path travels as an argument, so its quotes and dollar stay as they are.
  ASSERT_TRUE(DetachedProcess::start(
      {"/bin/bash", "-c", "echo $PPID $(cut -d' ' -f6 /proc/$$/stat) > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out}));
  // The shell writes under a temporary name and then renames, so once the file exists it already
  // holds both numbers.
  ManualQueue queue;
  ASSERT_TRUE(queue.runUntil([&] { return fs::exists(out); }));
  std::istringstream in(readFile(out));
  // The shell's parent comes first, then field 6 of its stat line, which is its session id.
  long parent = 0, session = 0;
  in >> parent >> session;
  EXPECT_NE(parent, static_cast<long>(getpid()));
  EXPECT_NE(session, static_cast<long>(getsid(0)));
}

TEST(DetachedProcess, SaysSoWhenTheProgramCannotStart) {
  EXPECT_FALSE(DetachedProcess::start({"/nonexistent/program"}));
  EXPECT_FALSE(DetachedProcess::start({}));
}

}  // namespace
}  // namespace brim

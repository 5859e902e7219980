// Removing what an archive could make: folders deeper than a path can name,
// wide folders, folders closed to their owner and links that lead out, with
// the process allowed only a few more open files than it already has.
#include "base/RemoveTree.h"

#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace brim {
namespace {

namespace fs = std::filesystem;

// A chain of depth folders named "d" under root, made through descriptors
// (its full path is far longer than a path may be).
void makeChain(const std::string& root, int depth) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ASSERT_EQ(::close(::openat(fd, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
  ::close(fd);
}

// The number of descriptors this process has open now.
int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(RemoveTree, RemovesWhatAnArchiveCouldMakeWithAFewDescriptors) {
  struct Case {
    const char* name;
    std::function<void(const std::string& tree, const std::string& outside)> make;
  };
  const std::vector<Case> cases = {
      {"a chain of 3,000 folders", [](const std::string& t, const std::string&) { makeChain(t, 3'000); }},
      {"a wide folder",
       [](const std::string& t, const std::string&) {
         for (int i = 0; i < 3'000; ++i) std::ofstream(t + "/f" + std::to_string(i)) << i;
       }},
      {"folders closed to everyone",
       [](const std::string& t, const std::string&) {
         fs::create_directories(t + "/a/b");
         std::ofstream(t + "/a/b/f") << "x";
         fs::permissions(t + "/a/b", fs::perms::none);
         fs::permissions(t + "/a", fs::perms(0500));
       }},
      {"links out of the tree, to a folder and a file",
       [](const std::string& t, const std::string& out) {
         fs::create_directory_symlink(out, t + "/to-folder");
         fs::create_symlink(out + "/kept", t + "/to-file");
         fs::create_symlink(t + "/nowhere", t + "/dangling");
       }},
      {"a single file", [](const std::string& t, const std::string&) {
         fs::remove(t);
         std::ofstream(t) << "x";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Scratch scratch;
    std::string tree = scratch / "tree", outside = scratch / "outside";
    fs::create_directories(tree);
    fs::create_directories(outside);
    std::ofstream(outside + "/kept") << "kept";
    c.make(tree, outside);

    // Eight more descriptors than are open now: a walk that holds one for
    // each level of the chain runs out.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(openDescriptors() + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    bool removed = removeTree(tree);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(removed);
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree, ec)));
    EXPECT_EQ(test::readFile(outside + "/kept"), "kept") << "links are removed, never followed";
  }
  test::Scratch scratch;
  EXPECT_TRUE(removeTree(scratch / "missing"));
}

}  // namespace
}  // namespace brim

#pragma once
// Runs tests/support/fake_bus_peer.py as a real process on the test's
// session bus and stops it, by pid, when the test ends.
#include "base/ManualQueue.h"
#include "support/Scratch.h"
#include "support/BuildPaths.h"

#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace brim::test {

class BusPeer {
 public:
  // args: the peer's mode and arguments, after the ready file for modes
  // that take it first.
  BusPeer(ManualQueue& queue, const Scratch& dir, const std::string& mode, std::vector<std::string> args) {
    static int counter = 0;
    ready_ = dir / ("ready-" + std::to_string(++counter));
    std::vector<std::string> all = {"/usr/bin/python3", std::string(brim::paths::kSourceDir) + "/tests/support/fake_bus_peer.py",
                                    mode};
    if (mode == "mpris") {
      all.push_back(args.at(0));
      all.push_back(ready_);
      all.insert(all.end(), args.begin() + 1, args.end());
    } else {
      all.push_back(ready_);
      all.insert(all.end(), args.begin(), args.end());
    }
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // Python and its GObject bindings start in well under a second, but in
    // over 20 s on two cores shared with a build.
    ok_ = pid_ > 0 && queue.runUntil([&] { return std::filesystem::exists(ready_); }, Seconds{120});
  }
  ~BusPeer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  bool ready() const { return ok_; }

 private:
  pid_t pid_ = -1;
  std::string ready_;
  bool ok_ = false;
};

}  // namespace brim::test

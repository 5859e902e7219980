/*
 * Runs the peer program as a child process and turns its output lines into fields a test can
 * check. A test sends commands with tell() and calls read() repeatedly, since phase, code, error
 * and webhost change only there. The destructor closes the child's input, gives it ten seconds to
 * end, then kills it.
 */
#pragma once
#include "support/BuildPaths.h"
#include "support/PipedChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace brim {

// One end of the cast: cast_peer on its own X screen, driven through its
// standard input; what it says is read without blocking.
class CastPeer {
 public:
  CastPeer(const std::string& display, const std::string& service, int width, int height) {
    child_ = test::spawnPiped({"env", "DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=disabled:", "NO_AT_BRIDGE=1", paths::kCastPeer, service, std::to_string(width),
                               std::to_string(height)});
    // Without O_NONBLOCK, read() would hang on an empty pipe until the child wrote again or
    // exited.
    if (child_.from >= 0) fcntl(child_.from, F_SETFL, fcntl(child_.from, F_GETFL) | O_NONBLOCK);
  }
  ~CastPeer() {
    if (child_.to >= 0) close(child_.to);  // it ends at the end of its input
    if (child_.pid > 0) {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (waitpid(child_.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
          kill(child_.pid, SIGKILL);
          waitpid(child_.pid, &status, 0);
          break;
        }
        usleep(20'000);
      }
    }
    // Closed only after the child has been reaped, so that its last output does not meet a closed
    // pipe.
    if (child_.from >= 0) close(child_.from);
  }
  CastPeer(const CastPeer&) = delete;
  CastPeer& operator=(const CastPeer&) = delete;

  bool started() const { return child_.pid > 0; }
  pid_t pid() const { return child_.pid; }
  void tell(const std::string& command) {
    std::string line = command + "\n";
    ASSERT_EQ(write(child_.to, line.data(), line.size()), ssize_t(line.size()));
  }
  // Reads what the peer said since.
  void read() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(child_.from, buf, sizeof buf)) > 0) in_.append(buf, std::size_t(n));
    // An unfinished line stays in in_ for the next call: "phase live\nco" sets phase to "live" and
    // keeps "co".
    for (auto nl = in_.find('\n'); nl != std::string::npos; nl = in_.find('\n')) {
      std::string line = in_.substr(0, nl);
      in_.erase(0, nl + 1);
      said.push_back(line);
      auto space = line.find(' ');
      // A line without a space is all key, so a bare "error" empties error.
      std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "phase") phase = value;
      else if (key == "code") code = value;
      else if (key == "error") error = value;
      else if (key == "webhost") webhost = std::atoi(value.c_str());
    }
  }

  std::string phase = "idle", code, error;
  pid_t webhost = 0;
  std::vector<std::string> said;

 private:
  test::PipedChild child_;
  std::string in_;
};

}  // namespace brim

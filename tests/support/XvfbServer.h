#pragma once
// A private X server a test starts itself, for tests that need more than the
// one display the launcher gives (two ends of a screen cast), or one started
// otherwise. Xvfb picks a free display number and tells it through
// -displayfd; the server is stopped by pid when the object goes.
//
// `randr = false` starts it without the RandR extension: Chromium's screen
// capture then takes the whole root window as the one screen, whatever
// monitors the server would report.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <string>
#include <vector>

extern char** environ;

namespace brim::test {

class XvfbServer {
 public:
  struct Options {
    int width = 1280;
    int height = 800;
    bool randr = true;
  };

  explicit XvfbServer(Options options) : options_(options) { start(); }
  XvfbServer() : XvfbServer(Options{}) {}
  ~XvfbServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A server that has not gone after 10 s is ended.
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::usleep(20'000);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return !display_.empty(); }
  // ":N"; empty when the server did not start.
  const std::string& display() const { return display_; }
  const Options& options() const { return options_; }

 private:
  void start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::string screen = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    if (!options_.randr) args.insert(args.end(), {"-extension", "RANDR"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    // The number, then a newline, once the server takes connections.
    std::string number;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      ssize_t n = ::read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + number;
  }

  Options options_;
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace brim::test

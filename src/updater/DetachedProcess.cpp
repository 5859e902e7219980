#include "updater/DetachedProcess.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace brim {

bool DetachedProcess::start(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // Everything the children need is prepared here: after fork() only
  // async-signal-safe calls are allowed.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return false;
  int report[2];  // the grandchild writes errno here when exec fails
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::close(devnull);
    return false;
  }

  pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      // Every other file closes at exec, the report pipe included.
      ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      ::signal(SIGCHLD, SIG_DFL);
      ::execve(args[0], args.data(), environ);
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    ::_exit(child > 0 ? 0 : 1);
  }
  ::close(report[1]);
  ::close(devnull);
  bool started = false;
  if (middle > 0) {
    int status = 0;
    pid_t w;
    do w = ::waitpid(middle, &status, 0);
    while (w < 0 && errno == EINTR);
    if (w == middle && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      int err = 0;
      ssize_t n;
      do n = ::read(report[0], &err, sizeof err);
      while (n < 0 && errno == EINTR);
      started = n == 0;  // closed by a successful exec
    }
  }
  ::close(report[0]);
  return started;
}

}  // namespace brim

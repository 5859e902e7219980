#include "system/ProcessRunner.h"

#include "base/Utf8.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brim {
namespace {

using Clock = std::chrono::steady_clock;

// Without pidfds (old kernels) the end of the program is looked for at this pace.
constexpr auto kFallbackSlice = std::chrono::milliseconds(40);

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Reads what the pipe holds now, stopping once `out` is past the cap.
// Returns false once the pipe has reached its end (every writer closed it).
bool drain(int fd, std::string& out) {
  char buf[16384];
  for (;;) {
    if (out.size() > ProcessRunner::kMaxOutput) return true;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool exited(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    return r < 0;  // ECHILD: someone else reaped it; nothing left to wait for
  }
}

void killAndReap(pid_t pid) {
  // The program leads its own group, so this also reaches what it started.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int millisUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
  if (left < 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

std::optional<std::string> ProcessRunner::run(const std::string& path, const std::vector<std::string>& args,
                                               Seconds limit) {
  // The limit covers the whole call, starting the program included.
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::max(limit, Seconds{0}));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors that a library opened without close-on-exec stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  writeEnd.reset();
  if (rc != 0) return std::nullopt;

  ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  Fd pidfd(pidfdOpen(pid));

  std::string out;
  bool pipeOpen = true;
  for (;;) {
    pollfd pfds[2];
    nfds_t n = 0;
    if (pipeOpen) pfds[n++] = {readEnd.get(), POLLIN, 0};
    int pidIndex = -1;
    if (pidfd.get() >= 0) {
      pidIndex = static_cast<int>(n);
      pfds[n++] = {pidfd.get(), POLLIN, 0};
    }
    int wait = millisUntil(deadline);
    if (pidfd.get() < 0) wait = std::min<int>(wait, static_cast<int>(kFallbackSlice.count()));
    int ready = ::poll(pfds, n, wait);
    if (ready < 0 && errno != EINTR) {
      killAndReap(pid);
      return std::nullopt;
    }
    if (pipeOpen && ready > 0 && pfds[0].revents != 0) pipeOpen = drain(readEnd.get(), out);
    if (out.size() > kMaxOutput) {
      // Ended as at the limit: nothing a caller would want is that long.
      killAndReap(pid);
      return std::nullopt;
    }
    bool ended = pidIndex >= 0 ? (ready > 0 && pfds[pidIndex].revents != 0 && exited(pid)) : exited(pid);
    if (ended) {
      // What the program wrote before it ended is still in the pipe.
      if (pipeOpen) drain(readEnd.get(), out);
      if (out.size() > kMaxOutput) return std::nullopt;
      break;
    }
    if (Clock::now() >= deadline) {
      killAndReap(pid);
      return std::nullopt;
    }
  }

  // A NUL byte is valid UTF-8 (GLib's check would refuse it).
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

}  // namespace brim

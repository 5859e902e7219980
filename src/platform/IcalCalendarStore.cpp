#include "platform/CalendarReader.h"
#include "platform/CalendarStore.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace brim {
namespace {

namespace fs = std::filesystem;

// What one file may cost. A file is read by a reader program of its own
// (brimlet-calendar-reader), stopped by the kernel when it has spent its
// processor time (kCalendarReaderProcessorSeconds, which the reader sets
// itself). The time counted is the reader's own, so a busy machine that
// keeps it waiting does not cost the user a good file; the wall-clock limit
// only ends a reader that waits on a file that never comes (a folder on a
// network that went away).
constexpr Seconds kWallTimePerFile{30};
constexpr std::size_t kMaxReplyBytes = 8u << 20;

void skipped(const fs::path& file, const char* why) {
  std::fprintf(stderr, "brimlet: calendar file skipped (%s): %s\n", why, file.c_str());
}

// What the reader keeps of our environment: the zone and the locale, by
// which it places floating times and dates.
std::vector<std::string> readerEnvironment() {
  std::vector<std::string> kept;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("TZ=") || v.starts_with("LANG=") || v.starts_with("LANGUAGE=") || v.starts_with("LC_"))
      kept.emplace_back(v);
  }
  return kept;
}

std::string nanosecondsArgument(WallTime t) {
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

// Starts the reader on one file, its standard output on `out`: 0 and its
// pid, or the error that kept it from starting. posix_spawn runs nothing in
// the new process but the exec: a child of a threaded program may not
// allocate.
int startReader(const std::string& reader, const fs::path& file, WallTime from, WallTime to,
                const std::vector<std::string>& environment, int out, pid_t& pid) {
  std::string fromArg = nanosecondsArgument(from), toArg = nanosecondsArgument(to);
  std::vector<char*> argv = {const_cast<char*>(reader.c_str()), const_cast<char*>(file.c_str()), fromArg.data(),
                             toArg.data(), nullptr};
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors a library opened without close-on-exec stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // The processor-time limit ends the reader by SIGXCPU, ignored or not here.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXCPU);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  int rc = ::posix_spawn(&pid, reader.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// The events of one file, or none when the file was skipped.
std::optional<std::vector<CalendarEvent>> readBounded(const std::string& reader, const fs::path& file, WallTime from,
                                                      WallTime to, const std::vector<std::string>& environment) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    skipped(file, "reader not started");
    return std::nullopt;
  }
  pid_t pid = -1;
  int error = startReader(reader, file, from, to, environment, fds[1], pid);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    bool missing = error == ENOENT || error == ENOTDIR || error == EACCES || error == ENOEXEC || error == EISDIR;
    skipped(file, missing ? "reader missing" : "reader not started");
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + kWallTimePerFile;
  std::string reply;
  bool timedOut = false, tooBig = false;
  char chunk[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      timedOut = true;
      break;
    }
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
    if (reply.size() > kMaxReplyBytes) {
      tooBig = true;
      break;
    }
  }
  ::close(fds[0]);
  if (timedOut || tooBig) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Ended by us for what it wrote: the kill says nothing of its speed.
  if (tooBig) {
    skipped(file, "reply too big");
    return std::nullopt;
  }
  if (timedOut || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))) {
    skipped(file, "too slow to read");
    return std::nullopt;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == static_cast<int>(CalendarFileStatus::tooManyOccurrences)) {
    skipped(file, "too many occurrences");
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    skipped(file, "unreadable");
    return std::nullopt;
  }
  return decodeCalendarEvents(reply);
}

std::vector<fs::path> calendarFiles(const std::vector<std::string>& folders) {
  std::vector<fs::path> files;
  for (auto& folder : folders) {
    std::error_code ec;
    std::vector<fs::path> here;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it.depth() > 3) it.disable_recursion_pending();
      if (it->is_regular_file(ec) && it->path().extension() == ".ics") here.push_back(it->path());
    }
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  return files;
}

// The reader beside the running program; empty when the program cannot be
// found (each file is then skipped as having no reader).
std::string readerBesideThisProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path() / kCalendarReaderName).string();
}

}  // namespace

IcalCalendarStore::IcalCalendarStore() : reader_(readerBesideThisProgram()) {
  fs::path data = g_get_user_data_dir();
  folders_ = {(data / "evolution" / "calendar").string(), (data / "brimlet" / "calendars").string()};
}

IcalCalendarStore::IcalCalendarStore(std::vector<std::string> folders, std::optional<std::string> reader)
    : folders_(std::move(folders)), reader_(reader ? std::move(*reader) : readerBesideThisProgram()) {}

void IcalCalendarStore::requestAccess(std::function<void(bool)> done) {
  // The user's own files need no permission.
  done(true);
}

std::optional<std::vector<CalendarEvent>> IcalCalendarStore::events(WallTime from, WallTime to) {
  auto files = calendarFiles(folders_);
  if (files.empty()) return std::nullopt;
  std::vector<CalendarEvent> out;
  const auto environment = readerEnvironment();
  for (auto& f : files)
    if (auto found = readBounded(reader_, f, from, to, environment)) out.insert(out.end(), found->begin(), found->end());
  return out;
}

}  // namespace brim

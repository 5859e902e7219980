/*
 * Polls the names of this process's threads to tell when a screen capture has ended. A grant
 * starts the timer, and the check that finds the end stops it and reports the change.
 */
#include "CaptureWatch.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

CaptureWatch::CaptureWatch() {
  poll_.setInterval(kPeriodMs);
  // The timer is ours and ends with us.
  connect(&poll_, &QTimer::timeout, this, [this] { check(); });
}

void CaptureWatch::granted() {
  seen_ = captureThreadRuns();
  rendererEnded_ = false;
  set(true);
}

void CaptureWatch::rendererEnded() {
  if (!live_) return;
  rendererEnded_ = true;
  check();
}

bool CaptureWatch::captureThreadRuns() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  bool found = false;
  char path[64], name[32];
  while (dirent* e = readdir(tasks)) {
    // At most 16 + 20 + 5 characters and the terminator go into path, 42 of its 64.
    if (e->d_name[0] == '.' || std::strlen(e->d_name) > 20) continue;
    std::strcpy(path, "/proc/self/task/");
    std::strcat(path, e->d_name);
    std::strcat(path, "/comm");
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    if (n >= 14 && std::memcmp(name, "desktopCapture", 14) == 0) {
      found = true;
      break;
    }
  }
  closedir(tasks);
  return found;
}

void CaptureWatch::check() {
  const bool runs = captureThreadRuns();
  seen_ = seen_ || runs;
  // Just after a grant no thread may run yet, so its absence counts only once one was seen or the
  // renderer ended.
  if (!runs && (seen_ || rendererEnded_)) set(false);
}

void CaptureWatch::set(bool live) {
  if (live) {
    poll_.start();
  } else {
    poll_.stop();
    seen_ = rendererEnded_ = false;
  }
  if (live == live_) return;
  live_ = live;
  if (auto f = onChanged) f(live);
}

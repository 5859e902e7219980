#include "RendererWatch.h"

#include "PageScripts.h"

#include <QWebEnginePage>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The value of a "Name:   123 kB" line of /proc/<pid>/status, in bytes.
qint64 kiloField(const char* status, const char* name) {
  const char* at = std::strstr(status, name);
  if (!at) return 0;
  at += std::strlen(name);
  while (*at == ' ' || *at == '\t') ++at;
  qint64 kib = 0;
  for (int digits = 0; *at >= '0' && *at <= '9' && digits < 15; ++at, ++digits) kib = kib * 10 + (*at - '0');
  return kib << 10;
}

void writeFile(const QByteArray& path, const char* text) {
  int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, text, std::strlen(text)) < 0) std::fprintf(stderr, "brimlet-webhost: %s not set\n", path.constData());
  ::close(fd);
}

}  // namespace

RendererWatch::RendererWatch(QWebEnginePage& page) : page_(page) {
  tick_.setSingleShot(true);
  stall_.setSingleShot(true);
  stall_.setInterval(kStallMs);
  // Timers and connections are ours, and end with us.
  connect(&tick_, &QTimer::timeout, this, [this] { tick(); });
  connect(&stall_, &QTimer::timeout, this, [this] { overrun("its page left the host's question unanswered for 5 s"); });
  connect(&page_, &QWebEnginePage::renderProcessPidChanged, this, [this](qint64 pid) { follow(pid); });
  refresh();
}

void RendererWatch::refresh() { follow(page_.renderProcessPid()); }

RendererWatch::~RendererWatch() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

void RendererWatch::follow(qint64 pid) {
  if (pid == pid_) return;
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = pid;
  forgetQuestion();
  tick_.stop();
  if (pid_ <= 0) return;
  pidfd_ = int(syscall(SYS_pidfd_open, pid_t(pid_), 0));
  if (pidfd_ < 0) {
    pid_ = 0;
    return;
  }
  writeFile("/proc/" + QByteArray::number(pid_) + "/oom_score_adj", "1000");
  tick();
}

void RendererWatch::forgetQuestion() {
  asked_ = 0;
  stall_.stop();
}

bool RendererWatch::end() {
  if (pidfd_ < 0) return false;
  return syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0;
}

qint64 RendererWatch::memory() const {
  char status[4096];
  const QByteArray path = "/proc/" + QByteArray::number(pid_) + "/status";
  int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = ::read(fd, status, sizeof status - 1);
  ::close(fd);
  if (n <= 0) return -1;
  status[n] = '\0';
  return kiloField(status, "RssAnon:") + kiloField(status, "RssShmem:") + kiloField(status, "VmSwap:");
}

void RendererWatch::tick() {
  if (pid_ <= 0) return;
  const qint64 held = memory();
  if (held > kMemoryBound) {
    std::fprintf(stderr, "brimlet-webhost: the page held %lld MiB (over %lld MiB)\n", held >> 20, kMemoryBound >> 20);
    overrun("its page held too much memory");
    return;
  }
  // Asked once a period, however often the memory is read.
  if (!asked_ && (!sinceAsked_.isValid() || sinceAsked_.elapsed() >= kPeriodMs / 2)) ask();
  tick_.start(held > kMemoryBound / 4 ? kClosePeriodMs : kPeriodMs);
}

void RendererWatch::ask() {
  const int question = asked_ = ++lastQuestion_;
  sinceAsked_.start();
  stall_.start();
  // Asked in the host's world, where the page cannot answer in its place.
  // The page and this watch live as long as the host's process.
  page_.runJavaScript("0", PageScripts::kHostWorld, [this, question](const QVariant&) {
    if (asked_ != question) return;
    asked_ = 0;
    stall_.stop();
  });
}

void RendererWatch::overrun(const char* why) {
  tick_.stop();
  forgetQuestion();
  // What was read or asked was of that renderer: a new one owes nothing yet.
  const qint64 was = pid_;
  refresh();
  if (pid_ != was || !end()) return;
  std::fprintf(stderr, "brimlet-webhost: page ended: %s\n", why);
  if (auto f = onOverrun) f(why);
}

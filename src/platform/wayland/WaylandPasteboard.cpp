#include "platform/wayland/WaylandPasteboard.h"

#include "base/Base64.h"
#include "base/Trace.h"
#include "base/Utf8.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace brim {
namespace {

// Run by sh with wl-paste's name as $1. One line per clipboard: the offered
// types, then at most one byte more than we keep of the text, each in
// base64. First the clipboard as it is now, then "=", then one line per
// text copy from the watch.
constexpr const char* kClipboardWatchScript =
    "p=$1\n"
    "e='t=$(\"$0\" --list-types 2>/dev/null | head -c 4096 | base64 -w0); "
    "b=$(head -c 65537 | base64 -w0); printf \"%s %s\\n\" \"$t\" \"$b\"'\n"
    "\"$p\" -n -t text 2>/dev/null | sh -c \"$e\" \"$p\"\n"
    "echo =\n"
    "exec \"$p\" -t text --watch sh -c \"$e\" \"$p\"\n";

static_assert(WaylandPasteboard::kMaxTypesBytes == 4096 && WaylandPasteboard::kMaxText + 1 == 65537,
              "the script's bounds");

// A MIME type as a clipboard offers it: short, printable ASCII, no spaces.
bool isTypeName(std::string_view t) {
  if (t.empty() || t.size() > 255) return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

void dieWithParent(gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

}  // namespace

WaylandPasteboard::WaylandPasteboard(std::unique_ptr<Pasteboard> writer, std::string program)
    : writer_(std::move(writer)), program_(std::move(program)) {
  BRIM_ASSERT_MAIN();
  start();
}

WaylandPasteboard::~WaylandPasteboard() { stop(); }

std::optional<WaylandPasteboard::Entry> WaylandPasteboard::parseLine(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto types = base64Decode(line.substr(0, space));
  auto text = base64Decode(line.substr(space + 1));
  if (!types || !text || types->size() > kMaxTypesBytes) return std::nullopt;
  Entry e;
  std::string_view rest = *types;
  while (!rest.empty() && e.types.size() < kMaxTypes) {
    auto nl = rest.find('\n');
    std::string_view t = rest.substr(0, nl);
    if (isTypeName(t)) e.types.emplace_back(t);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // A text cut at our bound was longer than we keep; a NUL is no text's.
  if (text->size() <= kMaxText && isValidUtf8(*text) && text->find('\0') == std::string::npos) e.text = std::move(*text);
  return e;
}

void WaylandPasteboard::start() {
  if (givenUp_ || pid_ > 0) return;
  const char* argv[] = {"sh", "-c", kClipboardWatchScript, "brimlet-clipboard", program_.c_str(), nullptr};
  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  gboolean ok = g_spawn_async_with_pipes_and_fds(
      nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
      &dieWithParent, nullptr, -1, -1, -1, nullptr, nullptr, 0, &pid, nullptr, &out, nullptr, &error);
  ++starts_;
  startedAt_ = MainQueue::main().now();
  if (!ok) {
    std::fprintf(stderr, "brimlet: clipboard watch: %s\n", error ? error->message : "not started");
    g_clear_error(&error);
    scheduleRestart();
    return;
  }
  pid_ = pid;
  fd_ = out;
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  line_.clear();
  skipping_ = false;
  probed_ = false;
  settling_ = false;
  // Raw `this` in both: the sources are owned by readWatch_ and exitWatch_
  // and removed with them.
  readWatch_ = SourceId(g_unix_fd_add(fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &onReadable, this));
  exitWatch_ = SourceId(g_child_watch_add(pid, &onExit, this));
}

void WaylandPasteboard::stop() {
  restart_.cancel();
  readWatch_.remove();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) {
    exitWatch_.remove();
    ::kill(pid_, SIGTERM);
    // Reaped whenever it ends; nothing of ours is touched.
    g_child_watch_add(pid_, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
    pid_ = -1;
  }
}

gboolean WaylandPasteboard::onReadable(gint fd, GIOCondition, gpointer self) {
  auto* pb = static_cast<WaylandPasteboard*>(self);
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
    if (n <= 0) break;  // the child closed its end (or the pipe failed)
    std::string_view chunk(buf, std::size_t(n));
    while (!chunk.empty()) {
      auto nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      if (!pb->skipping_) {
        if (pb->line_.size() + part.size() > kMaxLine) {
          pb->skipping_ = true;  // longer than any line of ours: dropped as it comes
          pb->line_.clear();
        } else {
          pb->line_.append(part);
        }
      }
      if (nl == std::string_view::npos) break;
      if (!pb->skipping_) pb->onLine(pb->line_);
      pb->line_.clear();
      pb->skipping_ = false;
      chunk.remove_prefix(nl + 1);
    }
  }
  pb->readWatch_.release();
  ::close(pb->fd_);
  pb->fd_ = -1;
  return G_SOURCE_REMOVE;
}

void WaylandPasteboard::onExit(GPid pid, gint status, gpointer self) {
  auto* pb = static_cast<WaylandPasteboard*>(self);
  g_spawn_close_pid(pid);
  pb->exitWatch_.release();
  pb->pid_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    pb->givenUp_ = true;
    std::fprintf(stderr, "brimlet: %s not found: the clipboard history sees only what Brimlet copies\n",
                 pb->program_.c_str());
    return;
  }
  pb->scheduleRestart();
}

void WaylandPasteboard::scheduleRestart() {
  if (givenUp_) return;
  // One that ran a good while starts the count of retries again.
  if (MainQueue::main().now() - startedAt_ >= kMaxRetry) retry_ = kFirstRetry;
  const Seconds wait = retry_;
  retry_ = std::min(retry_ * 2, kMaxRetry);
  restart_ = MainQueue::main().after(wait, weakly(weak_, [](WaylandPasteboard& pb) {
    pb.readWatch_.remove();
    if (pb.fd_ >= 0) ::close(pb.fd_);
    pb.fd_ = -1;
    pb.start();
  }));
}

void WaylandPasteboard::onLine(std::string_view line) {
  if (line == "=") {
    probed_ = true;
    seenAny_ = true;
    settling_ = true;
    return;
  }
  auto e = parseLine(line);
  if (!e) return;
  if (!probed_) {
    // The clipboard as the child found it: no change at our start; after a
    // restart, one when it is not what we saw last.
    if (!seenAny_) {
      current_ = std::move(*e);
      seenAny_ = true;
      return;
    }
    const bool differs = !(*e == current_);
    take(std::move(*e), differs);
    return;
  }
  if (settling_) {
    // The watch reports the clipboard it found first: that same read again.
    settling_ = false;
    if (*e == current_) return;
  }
  take(std::move(*e), true);
}

void WaylandPasteboard::take(Entry e, bool counts) {
  bool own = false;
  if (MainQueue::main().now() < ownUntil_ && e.text && std::find(ownTexts_.begin(), ownTexts_.end(), *e.text) != ownTexts_.end()) {
    own = true;
    ownTexts_.clear();
    ownUntil_ = Seconds(-1);
  }
  current_ = std::move(e);
  if (!counts || own) return;
  ++count_;
  if (tracing("clipboard")) trace("clipboard change " + std::to_string(count_));
  if (changed_) {
    auto fn = changed_;  // it may replace itself
    fn();
  }
}

void WaylandPasteboard::readTargets(std::function<void(std::vector<std::string>)> done) {
  MainQueue::main().post([w = weak_.get(), done = std::move(done)] {
    if (auto* pb = w.get()) done(pb->current_.types);
  });
}

void WaylandPasteboard::readText(std::function<void(std::optional<std::string>)> done) {
  MainQueue::main().post([w = weak_.get(), done = std::move(done)] {
    if (auto* pb = w.get()) done(pb->current_.text);
  });
}

void WaylandPasteboard::writeText(const std::string& text) { write({{kText, text}}); }

void WaylandPasteboard::write(std::vector<PasteboardItem> items) {
  BRIM_ASSERT_MAIN();
  // The watch sees our copy as anyone's: whichever of its texts it reports
  // within kOwnEcho is ours.
  ownTexts_.clear();
  for (const auto& i : items) ownTexts_.push_back(i.bytes);
  ownUntil_ = MainQueue::main().now() + kOwnEcho;
  writer_->write(std::move(items));
}

void WaylandPasteboard::clear() { writer_->clear(); }

}  // namespace brim

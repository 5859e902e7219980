#include "platform/WebHostView.h"

#include "base/MainQueue.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtkx.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/sockios.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brim {

using Json = nlohmann::json;

namespace {

// What one turn of the main loop reads at most: a host that writes without
// end still leaves the loop turning.
constexpr std::size_t kReadPerTurn = std::size_t{4} << 20;

std::optional<std::string> text(const Json& ev, const char* key) {
  auto it = ev.find(key);
  if (it == ev.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> flag(const Json& ev, const char* key) {
  auto it = ev.find(key);
  if (it == ev.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// A whole number from 0 to INT_MAX, or none.
std::optional<int> number(const Json& ev, const char* key) {
  auto it = ev.find(key);
  if (it == ev.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > std::uint64_t(INT_MAX)) return std::nullopt;
    return int(u);
  }
  if (it->is_number_integer()) {
    auto s = it->get<std::int64_t>();
    if (s < 0 || s > INT_MAX) return std::nullopt;
    return int(s);
  }
  return std::nullopt;
}

std::size_t lengthAt(const std::string& b, std::size_t at) {
  auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | std::size_t(p[3]);
}

// The scale the host draws its frames at: the largest of the screens', so
// that the island's video is sharp on any of them.
int hostScale() {
  int scale = 1;
  if (GdkDisplay* d = gdk_display_get_default())
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
      scale = std::max(scale, gdk_monitor_get_scale_factor(gdk_display_get_monitor(d, i)));
  return std::min(scale, 4);
}

}  // namespace

std::string WebHostView::hostPath() {
  if (const char* p = std::getenv("BRIMLET_WEBHOST"); p && *p) return p;
  // Beside the running program, in the build's bundle as in an installed
  // copy; never a path of the build folder, which an installed program's
  // machine may not have or may let another user fill.
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string dir(self, static_cast<std::size_t>(n));
  auto slash = dir.rfind('/');
  if (slash == std::string::npos) return {};
  return dir.substr(0, slash + 1) + "brimlet-webhost";
}

bool WebHostView::available() {
  auto p = hostPath();
  return !p.empty() && access(p.c_str(), X_OK) == 0;
}

bool WebHostView::drawsIntoMemory() {
  if (const char* v = std::getenv("BRIMLET_WEBHOST_FRAMES"); v && *v) return std::string(v) == "1";
  // With no display of ours open yet, the host's own window as ever.
  GdkDisplay* d = gdk_display_get_default();
  return d && !GDK_IS_X11_DISPLAY(d);
}

WebHostView::WebHostView(const WebViewConfig& config) : config_(config) {
  if (!drawsIntoMemory()) return;
  surface_ = std::make_unique<WebHostSurface>();
  // The surface is ours: its handler never outlives us.
  surface_->onFailure = [this](const std::string& why) { hostHung(("its frames: " + why).c_str()); };
}

WebHostView::~WebHostView() {
  plugRemoved_.disconnect();
  mapped_.disconnect();
  unmapped_.disconnect();
  if (readWatch_) g_source_remove(readWatch_);
  if (writeWatch_) g_source_remove(writeWatch_);
  // The host ends when its socket closes.
  if (fd_ >= 0) close(fd_);
  // What the host captured ends with us, whatever its page does.
  if (hostCaptures_ && pidfd_ >= 0) syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  if (pidfd_ >= 0) close(pidfd_);
  if (exitWatch_) g_source_remove(exitWatch_);
  if (exitingPidfd_ >= 0) close(exitingPidfd_);
}

bool WebHostView::start() {
  if (fd_ >= 0) return true;
  auto path = hostPath();
  if (path.empty()) return false;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;

  gchar** env = g_get_environ();
  std::string flags = g_environ_getenv(env, "QTWEBENGINE_CHROMIUM_FLAGS") ? g_environ_getenv(env, "QTWEBENGINE_CHROMIUM_FLAGS") : "";
  if (!config_.acceleratedDrawing) flags += " --disable-gpu";
  if (config_.mockCaptureDevices) flags += " --use-fake-device-for-media-stream";
  if (geteuid() == 0) {
    // Chromium's sandbox refuses to run as root.
    flags += " --no-sandbox";
    env = g_environ_setenv(env, "QTWEBENGINE_DISABLE_SANDBOX", "1", TRUE);
  }
  // Drawing into memory, the host's Qt opens no display (its offscreen platform).
  const int frames = surface_ ? surface_->connect() : -1;
  if (frames >= 0) {
    env = g_environ_setenv(env, "QT_QPA_PLATFORM", "offscreen", TRUE);
    env = g_environ_setenv(env, "QT_SCALE_FACTOR", std::to_string(hostScale()).c_str(), TRUE);
    if (config_.acceleratedDrawing) flags += " --disable-gpu";  // no GPU without a display
    // Where ours is no X11 display, nothing of the desktop is the host's to
    // reach: no screen to capture, no window to show.
    if (GdkDisplay* d = gdk_display_get_default(); !d || !GDK_IS_X11_DISPLAY(d)) {
      env = g_environ_unsetenv(env, "DISPLAY");
      env = g_environ_unsetenv(env, "WAYLAND_DISPLAY");
    }
  } else {
    // Its own window goes into ours over XEmbed, an X11 window: opened on
    // X11 even where the session's Qt would pick Wayland, where no window
    // of ours could take it.
    env = g_environ_setenv(env, "QT_QPA_PLATFORM", "xcb", TRUE);
  }
  env = g_environ_setenv(env, "QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), TRUE);
  gchar* argv[] = {const_cast<gchar*>(path.c_str()), nullptr};
  gint source[] = {sv[1], frames};
  gint target[] = {3, 4};
  GPid pid = 0;
  GError* error = nullptr;
  gboolean ok = g_spawn_async_with_pipes_and_fds(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, -1, -1,
                                                 -1, source, target, frames >= 0 ? 2 : 1, &pid, nullptr, nullptr, nullptr, &error);
  g_strfreev(env);
  close(sv[1]);
  if (frames >= 0) close(frames);
  if (!ok) {
    std::fprintf(stderr, "brimlet: web host: %s\n", error ? error->message : "not started");
    g_clear_error(&error);
    close(sv[0]);
    if (surface_) surface_->disconnect();
    return false;
  }
  // Held before anything can reap it, so the host is never mistaken for
  // another process that takes its number later.
  pidfd_ = int(syscall(SYS_pidfd_open, pid, 0));
  // Reaped whenever it ends; nothing of ours is touched.
  g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
  pid_ = pid;
  fd_ = sv[0];
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  written_ = unreadAtCheck_ = 0;
  heard_ = hung_ = warned_ = hostCaptures_ = false;
  readWatch_ = g_unix_fd_add(fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             [](gint fd, GIOCondition c, gpointer self) -> gboolean { return onReadable(fd, c, self); }, this);
  for (const auto& [name, _] : channels_) send({{"op", "channel"}, {"name", name}, {"on", true}});
  embedSent_ = false;
  tellEmbedding();
  return true;
}

void* WebHostView::nativeWidget() {
  if (surface_) return surface_->widget();
  if (socket_) return socket_.get();
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return nullptr;
  socket_ = sunk(gtk_socket_new());
  // A host that ends takes its window along; the socket stays for the next one.
  plugRemoved_ = SignalConnection(socket_.get(), "plug-removed", G_CALLBACK(+[](GtkSocket*) -> gboolean { return TRUE; }),
                                  nullptr);
  // The socket is ours and goes with us (its handlers too).
  auto changed = G_CALLBACK(+[](GtkWidget*, WebHostView* self) { self->tellEmbedding(); });
  mapped_ = SignalConnection(socket_.get(), "map", changed, this, G_CONNECT_AFTER);
  unmapped_ = SignalConnection(socket_.get(), "unmap", changed, this, G_CONNECT_AFTER);
  return socket_.get();
}

void WebHostView::tellEmbedding() {
  if (fd_ < 0 || !socket_) return;
  const bool shown = gtk_widget_get_mapped(socket_.get());
  // The socket's window exists only once it has shown: until then the
  // host's view stays in its hidden window, at no cost to ours.
  if (shown && !embedSent_) {
    send({{"op", "embed"}, {"window", std::uint64_t(gtk_socket_get_id(GTK_SOCKET(socket_.get())))}});
    embedSent_ = true;
  }
  if (embedSent_) send({{"op", "shown"}, {"on", shown}});
}

void WebHostView::malformed(const char* what) {
  if (warned_) return;
  warned_ = true;
  std::fprintf(stderr, "brimlet: web host: ignored %s (and will say no more)\n", what);
}

bool WebHostView::send(const Json& op) {
  if (fd_ < 0 || hung_) return false;
  std::string body = op.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (body.size() > kLargestOp) {
    std::fprintf(stderr, "brimlet: web host: an op over 16 MiB was not sent\n");
    return false;
  }
  if (out_.size() - outSent_ + 4 + body.size() > kLargestBacklog) {
    // Ended on a later turn: the caller is in the middle of something.
    hung_ = true;
    MainQueue::main().post([weak = weak_.get(), fd = fd_] {
      if (weak && weak->fd_ == fd) weak->hostHung("it let our messages pile up");
    });
    return false;
  }
  if (outSent_ == out_.size()) {
    out_.clear();
    outSent_ = 0;
  }
  const auto n = static_cast<std::uint32_t>(body.size());
  const char head[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  out_.append(head, 4);
  out_ += body;
  flush();
  return true;
}

bool WebHostView::flush() {
  while (outSent_ < out_.size()) {
    ssize_t w = ::send(fd_, out_.data() + outSent_, out_.size() - outSent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      watchWrites(true);
      armStallCheck();
      return true;
    }
    if (w <= 0) {
      // The host is gone: the read side says so.
      out_.clear();
      outSent_ = 0;
      watchWrites(false);
      return false;
    }
    outSent_ += std::size_t(w);
    written_ += std::uint64_t(w);
  }
  out_.clear();
  outSent_ = 0;
  watchWrites(false);
  armStallCheck();
  return true;
}

void WebHostView::watchWrites(bool on) {
  if (on == (writeWatch_ != 0)) return;
  if (!on) {
    g_source_remove(writeWatch_);
    writeWatch_ = 0;
    return;
  }
  writeWatch_ = g_unix_fd_add(fd_, G_IO_OUT,
                              [](gint fd, GIOCondition c, gpointer self) -> gboolean { return onWritable(fd, c, self); }, this);
}

int WebHostView::onWritable(int, unsigned, void* self) {
  // flush() removes this watch once the queue is written out.
  static_cast<WebHostView*>(self)->flush();
  return G_SOURCE_CONTINUE;
}

std::size_t WebHostView::unread() const {
  int n = 0;
  // For a local socket: what the peer has yet to read (with the kernel's
  // overhead), a measure only compared with itself.
  if (fd_ < 0 || ioctl(fd_, SIOCOUTQ, &n) != 0 || n < 0) return 0;
  return std::size_t(n);
}

void WebHostView::armStallCheck() {
  if (stall_.active()) return;
  if (outSent_ == out_.size() && unread() == 0) return;
  unreadAtCheck_ = unread();
  const std::uint64_t writtenAtCheck = written_;
  stall_ = MainQueue::main().after(heard_ ? kStall : kFirstStall, [weak = weak_.get(), writtenAtCheck] {
    if (!weak) return;
    weak->stall_ = Timer();
    // It moved when the socket took more of ours, or when less of it waits.
    const bool moved = weak->written_ > writtenAtCheck || weak->unread() < weak->unreadAtCheck_;
    if (weak->outSent_ == weak->out_.size() && weak->unread() == 0) return;
    if (moved) {
      weak->armStallCheck();
      return;
    }
    weak->hostHung("it left what we sent unread");
  });
}

void WebHostView::hostHung(const char* why) {
  std::fprintf(stderr, "brimlet: web host ended: %s\n", why);
  if (pidfd_ >= 0) syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  dropHost(true);
}

int WebHostView::onReadable(int, unsigned, void* self) {
  static_cast<WebHostView*>(self)->receive();
  return G_SOURCE_CONTINUE;
}

void WebHostView::receive() {
  auto weak = weak_.get();
  const int fd = fd_;
  char buf[65536];
  std::size_t budget = kReadPerTurn;
  while (budget > 0) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      hostEnded();
      return;
    }
    budget -= std::min(budget, std::size_t(n));
    std::size_t at = 0;
    if (skipping_ > 0) {
      at = std::min(skipping_, std::size_t(n));
      skipping_ -= at;
    }
    in_.append(buf + at, std::size_t(n) - at);
    parse();
    if (!weak || fd_ != fd) return;  // a handler destroyed the view, or let the host go
  }
}

void WebHostView::parse() {
  auto weak = weak_.get();
  const int fd = fd_;
  while (skipping_ == 0 && in_.size() - inAt_ >= 4) {
    const std::size_t len = lengthAt(in_, inAt_);
    if (len > kLargestEvent) {
      malformed("a message over 1 MiB from the page");
      const std::size_t here = std::min(in_.size() - inAt_ - 4, len);
      skipping_ = len - here;
      inAt_ += 4 + here;
      continue;
    }
    if (in_.size() - inAt_ < 4 + len) break;
    const auto begin = in_.begin() + std::ptrdiff_t(inAt_ + 4);
    Json ev = Json::parse(begin, begin + std::ptrdiff_t(len), nullptr, false);
    inAt_ += 4 + len;
    if (!heard_) {
      heard_ = true;
      // Its start is over: from now on it has the shorter time to read.
      if (stall_.active()) {
        stall_.cancel();
        armStallCheck();
      }
    }
    if (!ev.is_object()) {
      malformed("a message that is no JSON object");
      continue;
    }
    try {
      dispatch(ev);
    } catch (const std::exception&) {
      if (weak) weak->malformed("a message it could not read");
    }
    // A handler may destroy the view or let the host go (which drops what was read).
    if (!weak || fd_ != fd) return;
  }
  in_.erase(0, inAt_);
  inAt_ = 0;
}

void WebHostView::hostEnded() { dropHost(true); }

void WebHostView::unload() {
  url_.clear();
  dropHost(false);
}

void WebHostView::dropHost(bool tellOwner) {
  if (fd_ < 0) return;
  if (readWatch_) g_source_remove(readWatch_);
  readWatch_ = 0;
  if (writeWatch_) g_source_remove(writeWatch_);
  writeWatch_ = 0;
  stall_.cancel();
  if (surface_) surface_->disconnect();
  // A host still running ends when it reads the end of its socket.
  close(fd_);
  fd_ = -1;
  if (hostCaptures_ && pidfd_ >= 0)
    endCaptureWith(std::exchange(pidfd_, -1));
  else if (pidfd_ >= 0)
    close(pidfd_);
  hostCaptures_ = false;
  pidfd_ = -1;
  pid_ = 0;
  in_.clear();
  inAt_ = 0;
  skipping_ = 0;
  out_.clear();
  outSent_ = 0;
  auto weak = weak_.get();
  auto evaluations = std::exchange(evaluations_, {});
  auto probes = std::exchange(probes_, {});
  for (auto& [_, c] : evaluations) {
    if (c) c({.ok = false, .json = "", .error = "the page's process ended"});
    if (!weak) return;
  }
  for (auto& [_, c] : probes) {
    if (c) c(std::nullopt);
    if (!weak) return;
  }
  if (!tellOwner) return;
  if (auto f = onPageProcessEnded) f();
}

void WebHostView::endCaptureWith(int pidfd) {
  syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  // An earlier host let go the same way was killed as long ago: gone by now.
  if (exitWatch_) g_source_remove(exitWatch_);
  if (exitingPidfd_ >= 0) close(exitingPidfd_);
  exitingPidfd_ = pidfd;
  // A pidfd reads as ready once its process has exited.
  exitWatch_ = g_unix_fd_add(pidfd, G_IO_IN,
                             [](gint fd, GIOCondition c, gpointer self) -> gboolean { return onHostExited(fd, c, self); }, this);
}

int WebHostView::onHostExited(int, unsigned, void* self) {
  auto* view = static_cast<WebHostView*>(self);
  view->exitWatch_ = 0;
  close(std::exchange(view->exitingPidfd_, -1));
  view->updateCapturing();
  return G_SOURCE_REMOVE;
}

void WebHostView::updateCapturing() {
  const bool live = hostCaptures_ || exitingPidfd_ >= 0;
  if (live == capturing_) return;
  capturing_ = live;
  if (auto f = onCaptureChanged) f(live);
}

void WebHostView::dispatch(const Json& ev) {
  const std::string kind = text(ev, "ev").value_or("");
  const std::optional<int> id = number(ev, "id");
  auto call = [](const std::function<void()>& f) {
    if (auto copy = f) copy();
  };
  if (kind == "started") {
    call(onNavigationStarted);
  } else if (kind == "committed") {
    call(onNavigationCommitted);
  } else if (kind == "finished") {
    call(onNavigationFinished);
  } else if (kind == "failed") {
    if (auto f = onNavigationFailed) f(text(ev, "error").value_or("failed"));
  } else if (kind == "ended") {
    call(onPageProcessEnded);
  } else if (kind == "capture") {
    const auto on = flag(ev, "on");
    if (!on) return malformed("a malformed capture report");
    hostCaptures_ = *on;
    updateCapturing();
  } else if (kind == "eval") {
    if (!id) return malformed("a script's answer without its number");
    auto it = evaluations_.find(*id);
    if (it == evaluations_.end()) return;
    auto c = std::move(it->second);
    evaluations_.erase(it);
    if (!c) return;
    const std::optional<bool> ok = flag(ev, "ok");
    const std::optional<std::string> json = text(ev, "json");
    if (ok == true && json && Json::accept(*json)) {
      c({.ok = true, .json = *json, .error = ""});
    } else if (ok == false) {
      c({.ok = false, .json = "", .error = text(ev, "error").value_or("error")});
    } else {
      malformed("a malformed answer to a script");
      c({.ok = false, .json = "", .error = "a malformed answer"});
    }
  } else if (kind == "probe") {
    if (!id) return malformed("a probe's answer without its number");
    auto it = probes_.find(*id);
    if (it == probes_.end()) return;
    auto c = std::move(it->second);
    probes_.erase(it);
    auto origin = ev.find("origin");
    if (origin != ev.end() && !origin->is_null() && !origin->is_string()) malformed("a malformed probe's answer");
    c(origin != ev.end() && origin->is_string() ? WebOrigin::of(origin->get<std::string>()) : std::nullopt);
  } else if (kind == "msg") {
    const auto name = text(ev, "name");
    const auto json = text(ev, "json");
    if (!name || !json) return malformed("a malformed page message");
    auto it = channels_.find(*name);
    if (it == channels_.end() || !it->second) return;
    auto handler = it->second;  // the handler may remove its channel
    handler(*json);
  } else if (kind == "nav") {
    if (!id) return malformed("a navigation without its number");
    const auto to = text(ev, "url");
    const auto window = flag(ev, "window");
    if (!to || !window) {
      malformed("a malformed navigation");
      send({{"op", "policy"}, {"id", *id}, {"go", false}});
      return;
    }
    auto target = *window ? NavigationTarget::newWindow : NavigationTarget::frame;
    auto weak = weak_.get();
    auto policy = onNavigationPolicy;
    bool go = !policy || policy(*to, target);
    if (!weak) return;
    if (go && target == NavigationTarget::frame) url_ = *to;
    send({{"op", "policy"}, {"id", *id}, {"go", go}});
  } else if (kind == "media") {
    if (!id) return malformed("a media request without its number");
    const int fd = fd_;
    MediaPermissionAnswer answer([weak = weak_.get(), id = *id, fd](MediaDecision d) {
      // An answer for a host that has ended since goes nowhere.
      if (weak && weak->fd_ == fd) weak->send({{"op", "media"}, {"id", id}, {"grant", d == MediaDecision::grant}});
    });
    const auto display = flag(ev, "display"), camera = flag(ev, "camera"), microphone = flag(ev, "microphone");
    if (!display || !camera || !microphone) return malformed("a malformed media request");  // the answer denies
    MediaPermissionRequest r{.frameOrigin = WebOrigin::of(text(ev, "origin").value_or("")),
                             .mainOrigin = WebOrigin::of(text(ev, "main").value_or("")),
                             .kinds = {.camera = *camera, .microphone = *microphone, .display = *display}};
    if (auto handler = onMediaPermission) handler(r, std::move(answer));
  } else {
    malformed("a message of no known kind");
  }
}

void WebHostView::load(const std::string& url) {
  url_ = url;
  if (!start()) {
    MainQueue::main().post([weak = weak_.get()] {
      if (weak && weak->onNavigationFailed) weak->onNavigationFailed("no web host");
    });
    return;
  }
  send({{"op", "load"}, {"url", url}});
}

void WebHostView::loadHTML(const std::string& html, const std::string& baseURL) {
  url_ = baseURL;
  if (!start()) return;
  if (!send({{"op", "html"}, {"html", html}, {"base", baseURL}}))
    MainQueue::main().post([weak = weak_.get()] {
      if (weak && weak->onNavigationFailed) weak->onNavigationFailed("the page was not sent");
    });
}

void WebHostView::stopLoading() { send({{"op", "stop"}}); }

void WebHostView::evaluate(const std::string& script, ScriptCompletion completion) {
  int id = ++lastId_;
  auto failLater = [this](ScriptCompletion c, const char* why) {
    MainQueue::main().post([weak = weak_.get(), c = std::move(c), why] {
      if (weak) c({.ok = false, .json = "", .error = why});
    });
  };
  if (fd_ < 0) {
    if (completion) failLater(std::move(completion), "no page");
    return;
  }
  Json op = {{"op", "eval"}, {"id", id}, {"script", script}};
  // Nothing to answer: the host then does not write the value out.
  if (!completion) op["answer"] = false;
  if (!send(op)) {
    if (completion) failLater(std::move(completion), "the script was not sent");
    return;
  }
  if (completion) evaluations_[id] = std::move(completion);
}

void WebHostView::addMessageChannel(const std::string& name, MessageHandler handler) {
  channels_[name] = std::move(handler);
  send({{"op", "channel"}, {"name", name}, {"on", true}});
}

void WebHostView::removeMessageChannel(const std::string& name) {
  channels_.erase(name);
  send({{"op", "channel"}, {"name", name}, {"on", false}});
}

void WebHostView::focus() { send({{"op", "focus"}}); }

void WebHostView::probeFramesOrigin(FramesOriginCompletion completion) {
  auto none = [this](FramesOriginCompletion c) {
    MainQueue::main().post([weak = weak_.get(), c = std::move(c)] {
      if (weak) c(std::nullopt);
    });
  };
  if (fd_ < 0) return none(std::move(completion));
  int id = ++lastId_;
  if (!send({{"op", "probe"}, {"id", id}})) return none(std::move(completion));
  probes_[id] = std::move(completion);
}

}  // namespace brim

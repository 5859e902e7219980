#include "platform/WebHostView.h"

#include "base/MainQueue.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtkx.h>
#include <glib.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brim {

using Json = nlohmann::json;

namespace {
constexpr std::size_t kLargestMessage = 64u << 20;
}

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

WebHostView::WebHostView(const WebViewConfig& config) : config_(config) {}

WebHostView::~WebHostView() {
  plugRemoved_.disconnect();
  mapped_.disconnect();
  unmapped_.disconnect();
  if (watch_) g_source_remove(watch_);
  // The host ends when its socket closes.
  if (fd_ >= 0) close(fd_);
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
  env = g_environ_setenv(env, "QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), TRUE);
  gchar* argv[] = {const_cast<gchar*>(path.c_str()), nullptr};
  gint source[] = {sv[1]};
  gint target[] = {3};
  GPid pid = 0;
  GError* error = nullptr;
  gboolean ok = g_spawn_async_with_pipes_and_fds(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, -1, -1,
                                                 -1, source, target, 1, &pid, nullptr, nullptr, nullptr, &error);
  g_strfreev(env);
  close(sv[1]);
  if (!ok) {
    g_warning("brimlet-webhost: %s", error ? error->message : "not started");
    g_clear_error(&error);
    close(sv[0]);
    return false;
  }
  // Reaped whenever it ends; nothing of ours is touched.
  g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
  pid_ = pid;
  fd_ = sv[0];
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  watch_ = g_unix_fd_add(fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                         [](gint fd, GIOCondition c, gpointer self) -> gboolean { return onReadable(fd, c, self); }, this);
  for (const auto& [name, _] : channels_) send({{"op", "channel"}, {"name", name}, {"on", true}});
  embedSent_ = false;
  tellEmbedding();
  return true;
}

void* WebHostView::nativeWidget() {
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
  // host's view stays offscreen, at no cost to the window.
  if (shown && !embedSent_) {
    send({{"op", "embed"}, {"window", std::uint64_t(gtk_socket_get_id(GTK_SOCKET(socket_.get())))}});
    embedSent_ = true;
  }
  if (embedSent_) send({{"op", "shown"}, {"on", shown}});
}

void WebHostView::send(const Json& op) {
  if (fd_ < 0) return;
  std::string body = op.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto n = static_cast<std::uint32_t>(body.size());
  std::string frame{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  frame += body;
  // Small frames, and the host reads while it works: blocking briefly is fine.
  std::size_t done = 0;
  while (done < frame.size()) {
    ssize_t w = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      g_usleep(1000);
      continue;
    }
    if (w <= 0) return;  // the host is gone: the read side says so
    done += std::size_t(w);
  }
}

int WebHostView::onReadable(int, unsigned, void* self) {
  static_cast<WebHostView*>(self)->receive();
  return G_SOURCE_CONTINUE;
}

void WebHostView::receive() {
  auto weak = weak_.get();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      hostEnded();
      return;
    }
    in_.append(buf, std::size_t(n));
  }
  while (in_.size() >= 4) {
    auto* p = reinterpret_cast<const unsigned char*>(in_.data());
    std::size_t len = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
    if (len > kLargestMessage) {
      hostEnded();
      return;
    }
    if (in_.size() < 4 + len) break;
    Json ev = Json::parse(in_.begin() + 4, in_.begin() + 4 + std::ptrdiff_t(len), nullptr, false);
    in_.erase(0, 4 + len);
    if (ev.is_object()) dispatch(ev);
    if (!weak) return;  // a handler destroyed the view
  }
}

void WebHostView::hostEnded() { dropHost(true); }

void WebHostView::unload() {
  url_.clear();
  dropHost(false);
}

void WebHostView::dropHost(bool tellOwner) {
  if (fd_ < 0) return;
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  // A host still running ends when it reads the end of its socket; the id
  // may be another process's already, so it gets no signal.
  close(fd_);
  fd_ = -1;
  pid_ = 0;
  in_.clear();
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

void WebHostView::dispatch(const Json& ev) {
  auto str = [&](const char* k) { return ev.contains(k) && ev[k].is_string() ? ev[k].get<std::string>() : std::string(); };
  auto id = ev.value("id", 0);
  const std::string kind = str("ev");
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
    if (auto f = onNavigationFailed) f(str("error"));
  } else if (kind == "ended") {
    call(onPageProcessEnded);
  } else if (kind == "eval") {
    auto it = evaluations_.find(id);
    if (it == evaluations_.end()) return;
    auto c = std::move(it->second);
    evaluations_.erase(it);
    if (c) c({.ok = ev.value("ok", false), .json = str("json"), .error = str("error")});
  } else if (kind == "probe") {
    auto it = probes_.find(id);
    if (it == probes_.end()) return;
    auto c = std::move(it->second);
    probes_.erase(it);
    c(WebOrigin::of(str("origin")));
  } else if (kind == "msg") {
    auto it = channels_.find(str("name"));
    if (it == channels_.end() || !it->second) return;
    auto handler = it->second;  // the handler may remove its channel
    handler(str("json"));
  } else if (kind == "nav") {
    auto target = ev.value("window", false) ? NavigationTarget::newWindow : NavigationTarget::frame;
    std::string to = str("url");
    auto weak = weak_.get();
    auto policy = onNavigationPolicy;
    bool go = !policy || policy(to, target);
    if (!weak) return;
    if (go && target == NavigationTarget::frame) url_ = to;
    send({{"op", "policy"}, {"id", id}, {"go", go}});
  } else if (kind == "media") {
    MediaPermissionRequest r{.frameOrigin = WebOrigin::of(str("origin")),
                             .mainOrigin = WebOrigin::of(str("main")),
                             .kinds = {.camera = ev.value("camera", false),
                                       .microphone = ev.value("microphone", false),
                                       .display = ev.value("display", false)}};
    int fd = fd_;
    MediaPermissionAnswer answer([weak = weak_.get(), id, fd](MediaDecision d) {
      // An answer for a host that has ended since goes nowhere.
      if (weak && weak->fd_ == fd) weak->send({{"op", "media"}, {"id", id}, {"grant", d == MediaDecision::grant}});
    });
    if (auto handler = onMediaPermission) handler(r, std::move(answer));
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
  send({{"op", "html"}, {"html", html}, {"base", baseURL}});
}

void WebHostView::stopLoading() { send({{"op", "stop"}}); }

void WebHostView::evaluate(const std::string& script, ScriptCompletion completion) {
  int id = ++lastId_;
  if (fd_ < 0) {
    if (completion)
      MainQueue::main().post([weak = weak_.get(), completion = std::move(completion)] {
        if (weak) completion({.ok = false, .json = "", .error = "no page"});
      });
    return;
  }
  if (completion) evaluations_[id] = std::move(completion);
  send({{"op", "eval"}, {"id", id}, {"script", script}});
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
  if (fd_ < 0) {
    MainQueue::main().post([weak = weak_.get(), completion = std::move(completion)] {
      if (weak) completion(std::nullopt);
    });
    return;
  }
  int id = ++lastId_;
  probes_[id] = std::move(completion);
  send({{"op", "probe"}, {"id", id}});
}

}  // namespace brim

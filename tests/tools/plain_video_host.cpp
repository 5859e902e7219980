// Stands in for brimlet-webhost (BRIMLET_WEBHOST): a cast page that watches
// a live cast, whose video is a plain white X window. It speaks the host's
// length-prefixed JSON on fd 3: each load finishes at once and the page then
// says, on every channel it was given, that it is ready and that the
// watched cast is live; scripts answer null. Its window moves into the
// program's socket when asked to embed, 24 bits deep as a real page's is,
// and shows and hides with it. It ends at the end of its socket.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using Json = nlohmann::json;
constexpr int kFd = 3;

void send(const Json& ev) {
  const std::string body = ev.dump();
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string frame{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  frame += body;
  for (std::size_t done = 0; done < frame.size();) {
    ssize_t w = ::write(kFd, frame.data() + done, frame.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) _exit(0);
    done += std::size_t(w);
  }
}

bool readExactly(char* out, std::size_t n) {
  for (std::size_t got = 0; got < n;) {
    ssize_t r = ::read(kFd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += std::size_t(r);
  }
  return true;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  Window video = 0;
  std::set<std::string> channels;
  for (;;) {
    unsigned char head[4];
    if (!readExactly(reinterpret_cast<char*>(head), 4)) break;
    const std::size_t n = std::size_t(head[0]) << 24 | std::size_t(head[1]) << 16 | std::size_t(head[2]) << 8 | head[3];
    if (n > (1u << 20)) break;
    std::string body(n, '\0');
    if (!readExactly(body.data(), n)) break;
    const Json op = Json::parse(body, nullptr, false);
    if (!op.is_object()) continue;
    const std::string what = op.value("op", "");
    if (what == "channel") {
      if (op.value("on", false))
        channels.insert(op.value("name", ""));
      else
        channels.erase(op.value("name", ""));
    } else if (what == "load" || what == "html") {
      send({{"ev", "started"}});
      send({{"ev", "committed"}});
      send({{"ev", "finished"}});
      for (const std::string& name : channels) {
        send({{"ev", "msg"}, {"name", name}, {"json", R"({"type":"ready"})"}});
        send({{"ev", "msg"}, {"name", name}, {"json", R"({"type":"status","phase":"live"})"}});
      }
    } else if (what == "eval") {
      send({{"ev", "eval"}, {"id", op.value("id", 0)}, {"ok", true}, {"json", "null"}});
    } else if (what == "embed" && display && !video) {
      const auto socket = Window(op.value("window", std::uint64_t(0)));
      const int screen = DefaultScreen(display);
      XSetWindowAttributes a{};
      a.background_pixel = WhitePixel(display, screen);
      a.border_pixel = 0;
      a.colormap = DefaultColormap(display, screen);
      // The socket sizes the window; 24 bits deep in a 32-bit parent.
      video = XCreateWindow(display, socket, 0, 0, 1, 1, 0, DefaultDepth(display, screen), InputOutput,
                            DefaultVisual(display, screen), CWBackPixel | CWBorderPixel | CWColormap, &a);
      XMapWindow(display, video);
      XFlush(display);
    } else if (what == "shown" && display && video) {
      if (op.value("on", false))
        XMapWindow(display, video);
      else
        XUnmapWindow(display, video);
      XFlush(display);
    }
  }
  if (display) XCloseDisplay(display);
  return 0;
}

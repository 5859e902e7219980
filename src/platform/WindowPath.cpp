/*
 * Gathers the facts for choosing how windows reach the screen: the session's environment,
 * layer-shell support and the XWayland scale. It also holds the current path and the Wayland flag
 * as plain process-wide values, which stay at x11 and false until the setters are called.
 */
#include "platform/WindowPath.h"

#include "platform/wayland/WaylandGlobals.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace brim {
namespace {

WindowPath g_path = WindowPath::x11;
bool g_wayland = false;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing reads the same as an unset one.
  return v ? v : "";
}

}  // namespace

std::optional<WindowPath> windowPathNamed(std::string_view name) {
  if (name == "x11") return WindowPath::x11;
  if (name == "layer-shell") return WindowPath::layerShell;
  if (name == "xwayland") return WindowPath::xwayland;
  return std::nullopt;
}

const char* windowPathName(WindowPath p) {
  switch (p) {
    case WindowPath::x11: return "x11";
    case WindowPath::layerShell: return "layer-shell";
    case WindowPath::xwayland: return "xwayland";
  }
  return "x11";
}

SessionFacts currentSessionFacts(const std::string& forcedSetting) {
  SessionFacts f;
  // libwayland connects to wayland-0 when WAYLAND_DISPLAY is unset, but a
  // session that sets none is taken for X11, as GTK takes it.
  f.waylandDisplay = !env("WAYLAND_DISPLAY").empty();
  f.xDisplay = !env("DISPLAY").empty();
  f.sessionType = env("XDG_SESSION_TYPE");
  f.gdkBackend = env("GDK_BACKEND");
  f.forced = env("BRIMLET_WINDOW_PATH");
  // The environment wins; the caller's setting counts only when the variable is empty.
  if (f.forced.empty()) f.forced = forcedSetting;
  return f;
}

bool compositorOffersLayerShell() { return compositorOffers("zwlr_layer_shell_v1"); }

// Divides the X screen's width by the right edge of the outputs in logical units. One output of
// 3840 pixels at scale 2 and x 0 ends at 1920, so an X screen 3840 wide gives 2 and one 1920 wide
// gives 1.
int xwaylandScale(int xScreenWidth, const std::vector<OutputFacts>& outputs) {
  constexpr int kMaxScale = 4;
  constexpr int kMaxPixels = 1 << 16;
  double right = 0;
  for (const OutputFacts& o : outputs) {
    // Outputs with values out of range are skipped whole, so one bad entry does not spoil the edge
    // found from the others.
    if (o.scale < 1 || o.scale > kMaxScale || o.pixelWidth <= 0 || o.pixelWidth > kMaxPixels || o.pixelHeight <= 0 ||
        o.pixelHeight > kMaxPixels || std::abs(o.x) > kMaxPixels)
      continue;
    // Turned a quarter, an output's width is its mode's height.
    const int across = (o.transform % 2 == 1) ? o.pixelHeight : o.pixelWidth;
    right = std::max(right, double(o.x) + double(across) / o.scale);
  }
  // With no usable output right stays 0; returning here also keeps the division below from
  // dividing by zero.
  if (right <= 0 || xScreenWidth <= 0) return 1;
  return std::clamp(int(std::lround(xScreenWidth / right)), 1, kMaxScale);
}

int currentXWaylandScale() {
  Display* x = XOpenDisplay(nullptr);
  if (!x) return 1;
  const int width = DisplayWidth(x, DefaultScreen(x));
  XCloseDisplay(x);
  return xwaylandScale(width, compositorOutputs());
}

WindowPath currentWindowPath() { return g_path; }
void setCurrentWindowPath(WindowPath p) { g_path = p; }
bool inWaylandSession() { return g_wayland; }
void setInWaylandSession(bool wayland) { g_wayland = wayland; }

}  // namespace brim

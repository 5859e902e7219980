#pragma once
// Which way the island reaches the screen, chosen once at start before GTK
// opens its display:
//   x11         an X11 session: an unmanaged X window over the desktop;
//   layerShell  a Wayland session whose compositor offers layer-shell: an
//               overlay surface of its own, the pointer seen only over it;
//   xwayland    a Wayland session without it (GNOME): an X window through
//               XWayland, sized to what the pointer tick must see.
// BRIMLET_WINDOW_PATH (x11, layer-shell or xwayland), else the setting
// "vey.windowPath", forces a path for a compositor that misbehaves.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brim {

enum class WindowPath { x11, layerShell, xwayland };

struct SessionFacts {
  bool waylandDisplay = false;  // WAYLAND_DISPLAY names a display (or wayland-0 exists)
  bool xDisplay = false;        // DISPLAY is set
  std::string sessionType;      // XDG_SESSION_TYPE
  std::string gdkBackend;       // GDK_BACKEND as the user set it
  std::string forced;           // the variable, else the setting
};

// Pure: the path for these facts, asking offersLayerShell only when it matters.
template <class Probe>
WindowPath chooseWindowPath(const SessionFacts& f, Probe&& offersLayerShell);

std::optional<WindowPath> windowPathNamed(std::string_view name);
const char* windowPathName(WindowPath p);

// The session's facts from the environment (and the forcing setting).
SessionFacts currentSessionFacts(const std::string& forcedSetting);
// Asks the Wayland compositor (a connection of our own, closed again)
// whether it offers zwlr_layer_shell_v1.
bool compositorOffersLayerShell();

// The GDK scale an X window needs through XWayland: the X screen's width
// against the compositor's layout in points tells whether X clients work in
// points (sway, which scales their windows itself: 1) or in pixels (the
// output's scale). Outputs given as (x, pixel width, scale, transform);
// none, or nonsense: 1.
struct OutputFacts;
int xwaylandScale(int xScreenWidth, const std::vector<OutputFacts>& outputs);
// The same for this session: the X screen and the compositor asked once,
// on connections of our own. Before gtk_init.
int currentXWaylandScale();

// The path chosen at start, for the platform pieces that differ by it.
// Main thread only; set once by the program, x11 until then (and in tests).
WindowPath currentWindowPath();
void setCurrentWindowPath(WindowPath p);
// Whether the desktop is a Wayland session, whatever path the island took:
// what X11 let any client see (the screen, the keyboard) is not to be had.
bool inWaylandSession();
void setInWaylandSession(bool wayland);

template <class Probe>
WindowPath chooseWindowPath(const SessionFacts& f, Probe&& offersLayerShell) {
  if (auto p = windowPathNamed(f.forced)) return *p;
  const bool wayland = f.waylandDisplay && (f.sessionType.empty() || f.sessionType == "wayland");
  if (!wayland) return WindowPath::x11;
  // A user who asked GTK for X11 gets the X window, sized for XWayland.
  if (f.gdkBackend.rfind("x11", 0) == 0) return f.xDisplay ? WindowPath::xwayland : WindowPath::x11;
  if (offersLayerShell()) return WindowPath::layerShell;
  return f.xDisplay ? WindowPath::xwayland : WindowPath::layerShell;
}

}  // namespace brim

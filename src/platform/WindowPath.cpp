#include "platform/WindowPath.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace brim {
namespace {

WindowPath g_path = WindowPath::x11;
bool g_wayland = false;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(data) = true;
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{&onGlobal, &onGlobalRemove};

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
  if (f.forced.empty()) f.forced = forcedSetting;
  return f;
}

bool compositorOffersLayerShell() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  bool offered = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &offered);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offered;
}

WindowPath currentWindowPath() { return g_path; }
void setCurrentWindowPath(WindowPath p) { g_path = p; }
bool inWaylandSession() { return g_wayland; }
void setInWaylandSession(bool wayland) { g_wayland = wayland; }

}  // namespace brim

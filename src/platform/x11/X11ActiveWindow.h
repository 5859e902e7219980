#pragma once
// What the window the X window manager calls active tells of its
// application, read on a display connection of its own (opened at the first
// ask, kept for the process): in a Wayland session that is XWayland's,
// which knows its own clients' windows only. Main thread only.
#include <optional>
#include <string>

namespace brim::x11 {

struct WindowApplication {
  std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
  std::optional<std::string> className;         // WM_CLASS: the class…
  std::optional<std::string> instanceName;      // …and the instance
};

// None without an X display, an active window, or one that still exists.
std::optional<WindowApplication> activeWindowApplication();

}  // namespace brim::x11

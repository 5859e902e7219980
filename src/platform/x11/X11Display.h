#pragma once
// GTK's X display, and what the window manager tells on a display, for the
// sources under x11/ that speak Xlib themselves (Xlib's names stay out of
// every other header). Main thread only.
#include <X11/Xlib.h>

namespace brim::x11 {

// Null when GTK's display is not an X one.
Display* display();
// The window manager's active window (_NET_ACTIVE_WINDOW), or None.
Window activeWindow(Display* d);

}  // namespace brim::x11

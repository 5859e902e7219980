/*
 * Finds GTK's X connection, and reads the active window from the root window of whichever
 * connection the caller passes.
 */
#include "platform/x11/X11Display.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace brim::x11 {

Display* display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

Window activeWindow(Display* d) {
  // No such atom: no window manager ever named an active window.
  const Atom prop = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
  if (prop == None) return None;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window active = None;
  // Xlib hands out format 32 items as unsigned longs, 8 bytes each on 64-bit Linux, hence the
  // cast; a property of another type gives a count of 0.
  if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1 && format == 32)
    active = Window(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return active;
}

}  // namespace brim::x11

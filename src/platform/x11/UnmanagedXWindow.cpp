#include "platform/x11/UnmanagedXWindow.h"

#include "platform/x11/X11Display.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace brim {

UnmanagedXWindow::~UnmanagedXWindow() { watch(false); }

void UnmanagedXWindow::realized() {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return;
  gdk_window_set_override_redirect(gw, TRUE);
  // Compositors of the compton line (picom) shadow every window unless it
  // says no; the panel's window spans far more than the island it shows.
  Display* dpy = x11::display();
  if (!dpy || !GDK_IS_X11_WINDOW(gw)) return;
  const long none = 0;
  XChangeProperty(dpy, GDK_WINDOW_XID(gw), XInternAtom(dpy, "_COMPTON_SHADOW", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&none), 1);
}

void UnmanagedXWindow::setInFront(bool front) {
  if (front_ == front) return;
  front_ = front;
  watch(front);
  if (front) raise();
}

void UnmanagedXWindow::watch(bool on) {
  if (!on && !watchedRoot_) return;
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(window_));
  if (!x11::display() || !root) return;
  const auto events = gdk_window_get_events(root);
  gdk_window_set_events(root, GdkEventMask(on ? events | GDK_SUBSTRUCTURE_MASK : events & ~GDK_SUBSTRUCTURE_MASK));
  if (on && !watchedRoot_) gdk_window_add_filter(root, &UnmanagedXWindow::onRootEvent, this);
  if (!on) gdk_window_remove_filter(root, &UnmanagedXWindow::onRootEvent, this);
  watchedRoot_ = on ? root : nullptr;
}

// The filter is removed before this goes. Only managed windows count:
// another unmanaged window that raises itself is not fought over.
GdkFilterReturn UnmanagedXWindow::onRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<UnmanagedXWindow*>(data);
  const auto* e = static_cast<const XEvent*>(xevent);
  GdkWindow* gw = gtk_widget_get_window(self->window_);
  if (!self->front_ || !gw) return GDK_FILTER_CONTINUE;
  const Window own = GDK_WINDOW_XID(gw);
  if ((e->type == MapNotify && !e->xmap.override_redirect && e->xmap.window != own) ||
      (e->type == ConfigureNotify && !e->xconfigure.override_redirect && e->xconfigure.above == own))
    self->raise();
  return GDK_FILTER_CONTINUE;
}

// Raising an unmanaged window is the X server's alone: no window manager
// restacks in answer, so no property changes and no second raise.
void UnmanagedXWindow::raise() {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (gw && shown_) gdk_window_raise(gw);
}

}  // namespace brim
